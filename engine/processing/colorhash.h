// TColorHash: a set of 32-bit colour keys in 8192 chained buckets
// (bucket = key mod 8192), used to count the distinct colours of an image.
#pragma once

#include <cstdint>
#include <vector>

class TColorHash {
 public:
  TColorHash();
  // Adds a key; answers true when it was not in the set yet.
  bool Add(uint32_t key);
  bool Contains(uint32_t key) const;
  int32_t Count() const { return static_cast<int32_t>(keys_.size()); }

  static constexpr uint32_t kBuckets = 8192;

 private:
  // Chains are linked through indexes into keys_/next_ (-1 ends a chain).
  std::vector<int32_t> head_;
  std::vector<uint32_t> keys_;
  std::vector<int32_t> next_;
};
