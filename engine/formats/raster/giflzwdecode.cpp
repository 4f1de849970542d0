// GIF LZW decoding: the frame's sub-blocks are gathered into memory once,
// then decoded code by code straight into the index buffer (into a scratch
// buffer in coded order for interlaced frames, whose rows are put in place
// afterwards).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/pxstream.h"
#include "formats/raster/giflzw.h"

int32_t NextInterlacedRow(int32_t row, int32_t height, int& pass, int& step) {
  row += step;
  while (row >= height) {
    if (pass >= 3) return height;
    if (pass > 0) step /= 2;
    ++pass;
    row = step / 2;
  }
  return row;
}

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxBits = 12;

// The sub-blocks of one frame, concatenated; false when the stream ended
// before the block terminator.
bool GatherBlocks(TPxStream& s, std::vector<uint8_t>& data) {
  const int64_t left = s.Size() - s.Position();
  data.reserve(static_cast<size_t>(std::max<int64_t>(0, left)));
  for (;;) {
    const int length = s.ReadByte();
    if (length < 0) return false;
    if (length == 0) return true;
    const size_t at = data.size();
    data.resize(at + static_cast<size_t>(length));
    const size_t got = s.Read(data.data() + at, static_cast<size_t>(length));
    if (got < static_cast<size_t>(length)) {
      data.resize(at + got);
      return false;
    }
  }
}

// Codes least significant bit first over the gathered bytes.
class CodeReader {
 public:
  explicit CodeReader(const std::vector<uint8_t>& data) : data_(data.data()), size_(data.size()) {}

  // The next code of the given width, or -1 when the data holds no more
  // whole code.
  int Next(int width) {
    while (bits_ < width) {
      if (pos_ >= size_) return -1;
      acc_ |= static_cast<uint32_t>(data_[pos_++]) << bits_;
      bits_ += 8;
    }
    const int code = static_cast<int>(acc_ & ((1u << width) - 1));
    acc_ >>= width;
    bits_ -= width;
    return code;
  }
  // True when no whole byte is left beyond the bits already taken.
  bool UsedUp() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  uint32_t acc_ = 0;
  int bits_ = 0;
};

// The string table and the output cursor of one frame.
class Decoder {
 public:
  Decoder(int minCodeSize, uint8_t* out, size_t total)
      : minCodeSize_(minCodeSize), clear_(1 << minCodeSize), end_(clear_ + 1), out_(out), total_(total) {
    for (int c = 0; c < clear_; ++c) {
      suffix_[c] = static_cast<uint8_t>(c);
      first_[c] = static_cast<uint8_t>(c);
      length_[c] = 1;
    }
    Reset();
  }

  enum class End { Done, Rejected };

  End Run(CodeReader& in) {
    int code = in.Next(width_);
    while (code >= 0 && code != end_ && pos_ < total_) {
      if (code == clear_) {
        Reset();
        do {
          code = in.Next(width_);
        } while (code == clear_);
        if (code < 0) return End::Done;
        // An end code straight after a clear code may only close the data.
        if (code == end_) return in.UsedUp() ? End::Done : End::Rejected;
        if (code >= nextFree_) code = 0;
        Emit(code);
        prev_ = code;
      } else if (prev_ < 0) {
        // Data that does not begin with a clear code: the table starts as
        // a clear code leaves it.
        if (code > end_) return End::Rejected;
        Emit(code);
        prev_ = code;
      } else if (code < nextFree_) {
        AddEntry(first_[code]);
        Emit(code);
        prev_ = code;
      } else if (code == nextFree_ && nextFree_ < kMaxCodes) {
        AddEntry(first_[prev_]);
        Emit(code);
        prev_ = code;
      } else {
        return End::Rejected;
      }
      code = in.Next(width_);
    }
    return End::Done;
  }

 private:
  void Reset() {
    width_ = minCodeSize_ + 1;
    nextFree_ = end_ + 1;
    limit_ = 1 << width_;
    prev_ = -1;
  }

  // Adds previous string + byte. A full table stays as it is until the next
  // clear code (the deferred clear of the GIF standard): codes go on at 12
  // bits and refer to the entries already made.
  void AddEntry(uint8_t byte) {
    if (nextFree_ >= kMaxCodes) return;
    prefix_[nextFree_] = static_cast<uint16_t>(prev_);
    suffix_[nextFree_] = byte;
    first_[nextFree_] = first_[prev_];
    length_[nextFree_] = static_cast<uint16_t>(length_[prev_] + 1);
    ++nextFree_;
    if (nextFree_ == limit_ && width_ < kMaxBits) {
      ++width_;
      limit_ <<= 1;
    }
  }

  // Writes the string of code at the cursor, last byte first; the part
  // beyond the frame is dropped.
  void Emit(int code) {
    const size_t length = length_[code];
    const size_t room = total_ - pos_;
    uint8_t* dst = out_ + pos_;
    if (length <= room) {
      uint8_t* p = dst + length;
      while (code >= clear_) {
        *--p = suffix_[code];
        code = prefix_[code];
      }
      *--p = suffix_[code];
      pos_ += length;
      return;
    }
    uint8_t* p = spill_ + length;
    while (code >= clear_) {
      *--p = suffix_[code];
      code = prefix_[code];
    }
    *--p = suffix_[code];
    std::memcpy(dst, spill_, room);
    pos_ = total_;
  }

  const int minCodeSize_, clear_, end_;
  int width_ = 0, nextFree_ = 0, limit_ = 0, prev_ = -1;
  uint8_t* out_;
  size_t total_, pos_ = 0;
  uint16_t prefix_[kMaxCodes];
  uint8_t suffix_[kMaxCodes];
  uint8_t first_[kMaxCodes];
  uint16_t length_[kMaxCodes];
  uint8_t spill_[kMaxCodes + 1];
};

}  // namespace

void GifLzwDecode(TPxStream& s, int32_t height, int32_t width, uint8_t* indexes, bool interlaced) {
  const int64_t start = s.Position();
  const int minCodeSize = s.ReadByte();
  if (minCodeSize < 2 || minCodeSize > 9) {
    s.SetPosition(start);
    return;
  }
  std::vector<uint8_t> data;
  GatherBlocks(s, data);
  if (data.empty()) return;

  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
  const size_t total = w * h;
  // Interlaced frames decode in coded order into scratch rows, initialised
  // from the buffer so that rows the data does not reach keep their bytes.
  std::vector<uint8_t> coded;
  if (interlaced && h > 1) coded.resize(total);
  uint8_t* out = coded.empty() ? indexes : coded.data();

  auto decoder = std::make_unique<Decoder>(minCodeSize, out, total);
  CodeReader reader(data);
  if (!coded.empty()) {
    int pass = 0, step = 8;
    for (int32_t i = 0, row = 0; row < height; ++i, row = NextInterlacedRow(row, height, pass, step))
      std::memcpy(coded.data() + i * w, indexes + row * w, w);
  }
  if (decoder->Run(reader) == Decoder::End::Rejected) {
    s.SetPosition(start);
    return;
  }
  if (!coded.empty()) {
    int pass = 0, step = 8;
    for (int32_t i = 0, row = 0; row < height; ++i, row = NextInterlacedRow(row, height, pass, step))
      std::memcpy(indexes + row * w, coded.data() + i * w, w);
  }
}
