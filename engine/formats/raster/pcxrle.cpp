#include <algorithm>
#include <cstring>

#include "formats/raster/pcxcodec.h"
#include "formats/raster/pcxrle.h"

bool TPcxLineDecoder::Line(uint8_t* out, size_t count) {
  if (!rle_) {
    const size_t n = std::min(count, static_cast<size_t>(end_ - p_));
    std::memcpy(out, p_, n);
    p_ += n;
    std::memset(out + n, 0, count - n);
    return n == count;
  }
  size_t done = 0;
  while (done < count) {
    if (runLeft_ > 0) {
      const size_t n = std::min(runLeft_, count - done);
      std::memset(out + done, runValue_, n);
      done += n;
      runLeft_ -= n;
      continue;
    }
    // Literal bytes below 0xC0 are the common case: copy them in one stretch.
    const uint8_t* q = p_;
    const uint8_t* stop = p_ + std::min(count - done, static_cast<size_t>(end_ - p_));
    while (q < stop && *q < 0xC0) ++q;
    if (q > p_) {
      std::memcpy(out + done, p_, static_cast<size_t>(q - p_));
      done += static_cast<size_t>(q - p_);
      p_ = q;
      continue;
    }
    if (end_ - p_ < 2) {
      p_ = end_;
      std::memset(out + done, 0, count - done);
      return false;
    }
    runLeft_ = p_[0] & 0x3F;
    runValue_ = p_[1];
    p_ += 2;
  }
  return true;
}

size_t EncodePcxLine(uint8_t* output, const uint8_t* source, size_t count, size_t stride, size_t first) {
  uint8_t* o = output;
  const uint8_t* p = source + first;
  size_t i = 0;
  while (i < count) {
    const uint8_t v = p[i * stride];
    size_t n = 1;
    while (i + n < count && n < 63 && p[(i + n) * stride] == v) ++n;
    if (n >= 2 || v >= 0xC0) *o++ = static_cast<uint8_t>(0xC0 | n);
    *o++ = v;
    i += n;
  }
  if (count & 1) *o++ = 0;
  return static_cast<size_t>(o - output);
}
