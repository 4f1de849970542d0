// GIF LZW encoding: codes are packed least significant bit first into a
// byte run that is cut into sub-blocks of 254 bytes (each after its length
// byte) only when it is written, in large pieces.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/pxstream.h"
#include "formats/lzwstrings.h"
#include "formats/raster/giflzw.h"

namespace {

constexpr int kMaxCodes = 4096;
constexpr size_t kSubBlock = 254;
constexpr size_t kFlushAt = 254 * 256;  // packed bytes gathered before a write

class Encoder {
 public:
  Encoder(TPxStream& s, int minCodeSize)
      : s_(s), minCodeSize_(minCodeSize), clear_(1 << minCodeSize), end_(clear_ + 1) {
    packed_.reserve(kFlushAt + 8);
    framed_.reserve(kFlushAt + kFlushAt / kSubBlock + 2);
    framed_.push_back(static_cast<uint8_t>(minCodeSize));
    ResetWidth();
    nextFree_ = clear_ + 2;
    Output(clear_);
  }

  // Feeds the first pixel, then every other one in coded order.
  void First(int c) { prefix_ = c; }
  void Pixel(int c) {
    const int found = table_.Find(prefix_, c);
    if (found >= 0) {
      prefix_ = found;
      return;
    }
    Output(prefix_);
    prefix_ = c;
    if (nextFree_ < kMaxCodes) {
      table_.Add(nextFree_++);
    } else {
      table_.Clear();
      nextFree_ = clear_ + 2;
      clearFlag_ = true;
      Output(clear_);
    }
  }

  // Ends the data: the pending string, the end code, the last bits and the
  // block terminator.
  void Finish() {
    if (prefix_ >= 0) Output(prefix_);
    Output(end_);
    for (; bits_ > 0; bits_ -= 8, acc_ >>= 8) packed_.push_back(static_cast<uint8_t>(acc_));
    bits_ = 0;
    Write(true);
  }

 private:
  void ResetWidth() {
    width_ = minCodeSize_ + 1;
    largest_ = (1 << width_) - 1;
  }

  void Output(int code) {
    acc_ |= static_cast<uint64_t>(code) << bits_;
    bits_ += width_;
    if (bits_ >= 32) {
      const uint32_t word = static_cast<uint32_t>(acc_);
      const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
      packed_.insert(packed_.end(), bytes, bytes + 4);
      acc_ >>= 32;
      bits_ -= 32;
      if (packed_.size() >= kFlushAt) Write(false);
    }
    if (clearFlag_) {
      ResetWidth();
      clearFlag_ = false;
    } else if (nextFree_ > largest_) {
      ++width_;
      largest_ = width_ == 12 ? kMaxCodes : (1 << width_) - 1;
    }
  }

  // Frames the packed bytes as full sub-blocks and writes them; the last,
  // shorter block and the terminator only at the end.
  void Write(bool last) {
    size_t at = 0;
    while (at < packed_.size() && (last || packed_.size() - at >= kSubBlock)) {
      const size_t n = std::min(kSubBlock, packed_.size() - at);
      framed_.push_back(static_cast<uint8_t>(n));
      framed_.insert(framed_.end(), packed_.begin() + at, packed_.begin() + at + n);
      at += n;
    }
    packed_.erase(packed_.begin(), packed_.begin() + at);
    if (last) framed_.push_back(0);
    s_.Write(framed_.data(), framed_.size());
    framed_.clear();
  }

  TPxStream& s_;
  const int minCodeSize_, clear_, end_;
  int width_ = 0, largest_ = 0, nextFree_ = 0, prefix_ = -1;
  bool clearFlag_ = false;
  uint64_t acc_ = 0;
  int bits_ = 0;
  std::vector<uint8_t> packed_, framed_;
  TLzwStringTable table_;
};

}  // namespace

void GifLzwEncode(TPxStream& s, int32_t height, int32_t width, int32_t bitsPerPixel, const uint8_t* indexes,
                  bool interlaced) {
  const int minCodeSize = bitsPerPixel < 2 ? 2 : bitsPerPixel > 8 ? 8 : bitsPerPixel;
  const int mask = (1 << minCodeSize) - 1;
  auto encoder = std::make_unique<Encoder>(s, minCodeSize);
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  int pass = 0, step = 8;
  if (w > 0 && height > 0) encoder->First(indexes[0] & mask);
  for (int32_t row = 0; w > 0 && row < height;
       row = interlaced ? NextInterlacedRow(row, height, pass, step) : row + 1) {
    const uint8_t* p = indexes + static_cast<size_t>(row) * w;
    for (size_t x = row == 0 ? 1 : 0; x < w; ++x) encoder->Pixel(p[x] & mask);
  }
  encoder->Finish();
}
