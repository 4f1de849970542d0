/*
 * Unpacks PCX scan lines from a stream and packs single lines for writing. A byte of 0xC0 or more
 * holds a run length in its low six bits and is followed by the value; a smaller byte stands for
 * itself. Line takes its bytes from a buffer that Available refills, and keeps the rest of an
 * overlong run for its next call, so lines have to be asked for in file order. EncodePcxLine keeps
 * no state: its runs end with the line.
 */
#include "formats/raster/pcxrle.h"

#include <algorithm>
#include <cstring>

#include "core/pxstream.h"
#include "formats/raster/pcxcodec.h"

namespace {
constexpr size_t kChunk = 64 * 1024;
}

TPcxLineDecoder::TPcxLineDecoder(TPxStream& stream, int64_t bytes, bool rle)
    : s_(stream), left_(std::max<int64_t>(0, bytes)), rle_(rle), chunk_(kChunk) {}

// Moves the unread bytes to the front before refilling, so earlier pointers into chunk_ are stale
// afterwards. A short read sets left_ to 0, and the stream is not asked again.
size_t TPcxLineDecoder::Available(size_t want) {
  if (end_ - pos_ >= want || left_ == 0) return end_ - pos_;
  std::memmove(chunk_.data(), chunk_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  const size_t room = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(kChunk - end_)));
  const size_t got = s_.Read(chunk_.data() + end_, room);
  end_ += got;
  left_ = got < room ? 0 : left_ - static_cast<int64_t>(got);
  return end_ - pos_;
}

bool TPcxLineDecoder::Line(uint8_t* out, size_t count) {
  uint8_t* o = out;
  uint8_t* const stop = out + count;
  while (o < stop) {
    if (runLeft_ > 0) {
      const size_t n = std::min(runLeft_, static_cast<size_t>(stop - o));
      std::memset(o, runValue_, n);
      o += n;
      runLeft_ -= n;
      continue;
    }
    const size_t have = Available(2);
    if (have == 0) break;
    const uint8_t* p = chunk_.data() + pos_;
    const uint8_t* const end = p + have;
    if (!rle_) {
      const size_t n = std::min(have, static_cast<size_t>(stop - o));
      std::memcpy(o, p, n);
      o += n;
      pos_ += n;
      continue;
    }
    // Codes while two bytes are at hand (a run's count and value).
    while (o < stop && end - p >= 2) {
      const uint8_t c = *p;
      if (c < 0xC0) {
        *o++ = c;
        ++p;
        continue;
      }
      // A length of 0 uses up both bytes and writes nothing.
      const size_t n = c & 0x3F;
      const uint8_t v = p[1];
      p += 2;
      const size_t m = std::min(n, static_cast<size_t>(stop - o));
      if (m <= 4) {
        for (size_t k = 0; k < m; ++k) o[k] = v;
      } else {
        std::memset(o, v, m);
      }
      o += m;
      if (m < n) {
        // A run of 10 with 3 bytes of room leaves 7 for the next line.
        runLeft_ = n - m;
        runValue_ = v;
      }
    }
    if (o < stop && end - p == 1 && left_ == 0) {
      // The data's last byte: a literal, or a run without its value.
      if (*p >= 0xC0) {
        pos_ = static_cast<size_t>(end - chunk_.data());
        break;
      }
      *o++ = *p++;
    }
    pos_ = static_cast<size_t>(p - chunk_.data());
  }
  std::memset(o, 0, static_cast<size_t>(stop - o));
  return o == stop;
}

size_t EncodePcxLine(uint8_t* output, const uint8_t* source, size_t count, size_t stride, size_t first) {
  uint8_t* o = output;
  const uint8_t* p = source + first;
  size_t i = 0;
  while (i < count) {
    const uint8_t v = p[i * stride];
    size_t n = 1;
    while (i + n < count && n < 63 && p[(i + n) * stride] == v) ++n;
    // A single 0xC8 has to become 0xC1 0xC8, or the decoder would take it for a run.
    if (n >= 2 || v >= 0xC0) *o++ = static_cast<uint8_t>(0xC0 | n);
    *o++ = v;
    i += n;
  }
  if (count & 1) *o++ = 0;
  return static_cast<size_t>(o - output);
}
