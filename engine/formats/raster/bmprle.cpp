#include "formats/raster/bmprle.h"

#include <algorithm>
#include <cstring>

#include "core/progress.h"
#include "core/pxbitmap.h"

namespace {

// Walks the buffer in file-row order, blacking every row the first time it
// is entered so that skipped pixels and rows never keep old memory.
class RleCanvas {
 public:
  RleCanvas(TPxBitmap& b, bool topDown)
      : buf_(b), width_(b.Width()), height_(b.Height()), rowLength_(b.RowLength()), topDown_(topDown) {}

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  // Makes file row r current (r >= the current row).
  void Enter(int32_t r) {
    while (blacked_ <= r && blacked_ < height_) {
      row_ = buf_.RowPointer(BufferRow(blacked_));
      std::memset(row_, 0, static_cast<size_t>(rowLength_));
      ++blacked_;
    }
  }
  void Put(int64_t col, const TColorRec& c) {
    if (col < width_) std::memcpy(row_ + 3 * col, &c, 3);
  }
  void Run(int64_t col, int64_t n, const TColorRec& c) {
    int64_t end = std::min<int64_t>(col + n, width_);
    for (int64_t x = col; x < end; ++x) std::memcpy(row_ + 3 * x, &c, 3);
  }
  // Blacks the rows never entered and writes back the row windows.
  void Finish() {
    Enter(height_ - 1);
    buf_.FlushRows();
  }

 private:
  int32_t BufferRow(int32_t fileRow) const { return topDown_ ? fileRow : height_ - 1 - fileRow; }
  TPxBitmap& buf_;
  int32_t width_, height_, rowLength_;
  bool topDown_;
  int32_t blacked_ = 0;
  uint8_t* row_ = nullptr;
};

// One decoder for both depths: kFour selects 4-bit pixels (two per byte,
// high nibble first) instead of one byte per pixel.
template <bool kFour>
TBmpRleEnd DecodeRle(const uint8_t* d, size_t len, TPxBitmap& buffer, const TColorRec* pal, bool topDown,
                     TProgressRec& progress) {
  RleCanvas c(buffer, topDown);
  if (c.width() <= 0 || c.height() <= 0) return TBmpRleEnd::RowsDone;
  int32_t row = 0;
  int64_t col = 0;
  size_t p = 0;
  TBmpRleEnd end = TBmpRleEnd::DataEnded;
  c.Enter(0);
  while (p + 2 <= len) {
    const uint8_t n = d[p], v = d[p + 1];
    p += 2;
    if (n > 0) {  // a run of n pixels
      if (kFour) {
        const TColorRec hi = pal[v >> 4], lo = pal[v & 15];
        for (int i = 0; i < n; ++i) c.Put(col + i, (i & 1) ? lo : hi);
      } else {
        c.Run(col, n, pal[v]);
      }
      col += n;
      continue;
    }
    if (v == 0) {  // end of line
      if (++row >= c.height()) { end = TBmpRleEnd::RowsDone; break; }
      col = 0;
      progress.Step();
      if (progress.Aborted()) { end = TBmpRleEnd::Cancelled; break; }
      c.Enter(row);
      continue;
    }
    if (v == 1) { end = TBmpRleEnd::EndOfBitmap; break; }
    if (v == 2) {  // delta
      if (p + 2 > len) break;
      const uint8_t dx = d[p], dy = d[p + 1];
      p += 2;
      if (row + dy >= c.height() || col + dx > c.width()) { end = TBmpRleEnd::LeftImage; break; }
      row += dy;
      col += dx;
      c.Enter(row);
      continue;
    }
    // An absolute run of v pixels, padded to a 16-bit boundary.
    size_t bytes = kFour ? (v + 1u) / 2 : v;
    size_t padded = bytes + (bytes & 1);
    if (p + bytes > len) break;
    for (int i = 0; i < v; ++i) {
      uint8_t idx = kFour ? ((i & 1) ? d[p + i / 2] & 15 : d[p + i / 2] >> 4) : d[p + i];
      c.Put(col + i, pal[idx]);
    }
    col += v;
    p = std::min(len, p + padded);
  }
  // Data that stops right after the last pixel of the last row is complete
  // even without the closing escapes.
  if (end == TBmpRleEnd::DataEnded && row == c.height() - 1 && col >= c.width()) end = TBmpRleEnd::RowsDone;
  c.Finish();
  return end;
}

// Appends the literal pixels s..e-1 as pieces of at most 255.
template <bool kFour>
uint8_t* FlushLiteral(const uint8_t* px, int32_t s, int32_t e, uint8_t* o) {
  while (s < e) {
    int32_t n = std::min(e - s, 255);
    const uint8_t* q = px + s;
    if (kFour) {
      if (n == 1) {
        *o++ = 1;
        *o++ = static_cast<uint8_t>(q[0] << 4);
      } else if (n == 2) {
        *o++ = 2;
        *o++ = static_cast<uint8_t>((q[0] << 4) | (q[1] & 15));
      } else {
        *o++ = 0;
        *o++ = static_cast<uint8_t>(n);
        int32_t bytes = (n + 1) / 2;
        for (int32_t i = 0; i < bytes; ++i) {
          uint8_t hi = q[2 * i] & 15, lo = 2 * i + 1 < n ? q[2 * i + 1] & 15 : 0;
          *o++ = static_cast<uint8_t>((hi << 4) | lo);
        }
        if (bytes & 1) *o++ = 0;
      }
    } else {
      if (n <= 2) {
        for (int32_t i = 0; i < n; ++i) {
          *o++ = 1;
          *o++ = q[i];
        }
      } else {
        *o++ = 0;
        *o++ = static_cast<uint8_t>(n);
        std::memcpy(o, q, static_cast<size_t>(n));
        o += n;
        if (n & 1) *o++ = 0;
      }
    }
    s += n;
  }
  return o;
}

template <bool kFour>
size_t EncodeRow(const uint8_t* px, int32_t count, uint8_t* out) {
  uint8_t* o = out;
  int32_t p = 0, s = 0;
  while (p < count) {
    if (p - s > 255) {
      o = FlushLiteral<kFour>(px, s, p, o);
      s = p;
    }
    if (p + 1 < count && px[p] == px[p + 1]) {
      o = FlushLiteral<kFour>(px, s, p, o);
      int32_t e = p;
      while (e < count && e - p < 255 && px[e] == px[p]) ++e;
      uint8_t v = kFour ? static_cast<uint8_t>(((px[p] & 15) << 4) | (px[p] & 15)) : px[p];
      *o++ = static_cast<uint8_t>(e - p);
      *o++ = v;
      s = p = e;
    } else {
      ++p;
    }
  }
  o = FlushLiteral<kFour>(px, s, p, o);
  *o++ = 0;
  *o++ = 0;
  return static_cast<size_t>(o - out);
}

}  // namespace

TBmpRleEnd DecodeBmpRle8(const uint8_t* data, size_t length, TPxBitmap& buffer, const TColorRec* palette,
                         bool topDown, TProgressRec& progress) {
  return DecodeRle<false>(data, length, buffer, palette, topDown, progress);
}

TBmpRleEnd DecodeBmpRle4(const uint8_t* data, size_t length, TPxBitmap& buffer, const TColorRec* palette,
                         bool topDown, TProgressRec& progress) {
  return DecodeRle<true>(data, length, buffer, palette, topDown, progress);
}

size_t EncodeBmpRle8Row(const uint8_t* indices, int32_t count, uint8_t* out) {
  return EncodeRow<false>(indices, count, out);
}

size_t EncodeBmpRle4Row(const uint8_t* indices, int32_t count, uint8_t* out) {
  return EncodeRow<true>(indices, count, out);
}
