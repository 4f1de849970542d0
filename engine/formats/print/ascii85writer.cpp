/*
 * Turns bytes into base-85 text in three stages: Write gathers them in tuple_, Group makes digits
 * of each full tuple, and Put adds these to text_ with line breaks. Drain sends text_ to the
 * stream in large pieces. Up to three bytes wait in tuple_ between calls, so Finish must come
 * last.
 */
#include "formats/print/ascii85writer.h"

#include "core/progress.h"
#include "core/pxstream.h"

namespace {
constexpr int kLineLength = 75;
constexpr size_t kFlushAt = 65536;
}  // namespace

void TAscii85Writer::Put(char c) {
  text_ += c;
  if (++column_ == kLineLength) {
    text_ += '\n';
    column_ = 0;
  }
}

void TAscii85Writer::Group(uint32_t value, int bytes) {
  // Only a full group may shrink to 'z': a lone zero byte at the end also gives value 0 but
  // becomes "!!".
  if (bytes == 4 && value == 0) return Put('z');
  char digits[5];
  // The lowest digit comes out first, so the array fills from the back; value 1 gives four '!' and
  // then '"'.
  for (int i = 4; i >= 0; --i) {
    digits[i] = static_cast<char>('!' + value % 85);
    value /= 85;
  }
  // A partial group of n bytes is written as its first n + 1 digits.
  for (int i = 0; i <= bytes; ++i) Put(digits[i]);
}

bool TAscii85Writer::Drain(bool all) {
  if (text_.empty() || (!all && text_.size() < kFlushAt)) return true;
  const bool ok = CheckedWrite(progress_, out_, text_.data(), text_.size());
  text_.clear();
  return ok;
}

bool TAscii85Writer::Write(const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    tuple_[held_++] = data[i];
    if (held_ == 4) {
      Group(uint32_t(tuple_[0]) << 24 | uint32_t(tuple_[1]) << 16 | uint32_t(tuple_[2]) << 8 | tuple_[3], 4);
      held_ = 0;
      if (text_.size() >= kFlushAt && !Drain(false)) return false;
    }
  }
  return true;
}

bool TAscii85Writer::Finish() {
  if (held_ > 0) {
    for (int i = held_; i < 4; ++i) tuple_[i] = 0;
    Group(uint32_t(tuple_[0]) << 24 | uint32_t(tuple_[1]) << 16 | uint32_t(tuple_[2]) << 8 | tuple_[3], held_);
    held_ = 0;
  }
  text_ += "~>\n";
  return Drain(true);
}
