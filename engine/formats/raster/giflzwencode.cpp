// GIF LZW encoding: codes are packed least significant bit first into
// sub-blocks of 254 bytes, gathered in memory and written in large pieces.
#include <memory>
#include <vector>

#include "core/pxstream.h"
#include "formats/lzwstrings.h"
#include "formats/raster/giflzw.h"

namespace {

constexpr int kMaxCodes = 4096;
constexpr size_t kSubBlock = 254;
constexpr size_t kFlushAt = 64 * 1024;

class Encoder {
 public:
  Encoder(TPxStream& s, int minCodeSize)
      : s_(s), minCodeSize_(minCodeSize), clear_(1 << minCodeSize), end_(clear_ + 1) {
    out_.reserve(kFlushAt + kSubBlock + 1);
    const uint8_t m = static_cast<uint8_t>(minCodeSize);
    out_.push_back(m);
    ResetWidth();
    nextFree_ = clear_ + 2;
    Output(clear_);
  }

  // Feeds one pixel of coded order.
  void Pixel(int c) {
    if (prefix_ < 0) {
      prefix_ = c;
      return;
    }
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
    if (bits_ > 0) Byte(static_cast<uint8_t>(acc_));
    acc_ = 0;
    bits_ = 0;
    CloseBlock();
    out_.push_back(0);
    s_.Write(out_.data(), out_.size());
    out_.clear();
  }

 private:
  void ResetWidth() {
    width_ = minCodeSize_ + 1;
    largest_ = (1 << width_) - 1;
  }

  void Output(int code) {
    acc_ |= static_cast<uint32_t>(code) << bits_;
    bits_ += width_;
    while (bits_ >= 8) {
      Byte(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
    if (clearFlag_) {
      ResetWidth();
      clearFlag_ = false;
    } else if (nextFree_ > largest_) {
      ++width_;
      largest_ = width_ == 12 ? kMaxCodes : (1 << width_) - 1;
    }
  }

  // Appends a byte to the open sub-block; a full one gets its length byte.
  void Byte(uint8_t b) {
    if (blockFill_ == 0) {
      blockStart_ = out_.size();
      out_.push_back(0);
    }
    out_.push_back(b);
    if (++blockFill_ == kSubBlock) CloseBlock();
  }

  void CloseBlock() {
    if (blockFill_ == 0) return;
    out_[blockStart_] = static_cast<uint8_t>(blockFill_);
    blockFill_ = 0;
    if (out_.size() >= kFlushAt) {
      s_.Write(out_.data(), out_.size());
      out_.clear();
    }
  }

  TPxStream& s_;
  const int minCodeSize_, clear_, end_;
  int width_ = 0, largest_ = 0, nextFree_ = 0, prefix_ = -1;
  bool clearFlag_ = false;
  uint32_t acc_ = 0;
  int bits_ = 0;
  std::vector<uint8_t> out_;
  size_t blockStart_ = 0, blockFill_ = 0;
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
  for (int32_t row = 0; w > 0 && row < height;
       row = interlaced ? NextInterlacedRow(row, height, pass, step) : row + 1) {
    const uint8_t* p = indexes + static_cast<size_t>(row) * w;
    for (size_t x = 0; x < w; ++x) encoder->Pixel(p[x] & mask);
  }
  encoder->Finish();
}
