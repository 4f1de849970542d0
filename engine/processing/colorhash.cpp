/*
 * Add appends the key to keys_ and the old chain head to next_, so one index serves both and
 * Contains meets newer keys first.
 */
#include "processing/colorhash.h"

TColorHash::TColorHash() : head_(kBuckets, -1) {}

bool TColorHash::Contains(uint32_t key) const {
  for (int32_t i = head_[key % kBuckets]; i >= 0; i = next_[i]) {
    if (keys_[i] == key) return true;
  }
  return false;
}

bool TColorHash::Add(uint32_t key) {
  if (Contains(key)) return false;
  int32_t& head = head_[key % kBuckets];
  keys_.push_back(key);
  next_.push_back(head);
  head = static_cast<int32_t>(keys_.size()) - 1;
  return true;
}
