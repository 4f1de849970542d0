// GIF LZW decoding: the frame's sub-blocks are gathered into memory once,
// then decoded code by code into rows: rows of the caller's index plane,
// or one scratch row handed to a sink as each row fills. Interlaced frames
// put each coded row straight at its place, so no second plane is needed.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/decodebudget.h"
#include "core/progress.h"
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

// The sub-blocks of one frame, concatenated into data (charged to the
// decode, at most what is left of the stream); answers the bytes gathered,
// or -1 when the scratch was refused.
int64_t GatherBlocks(TPxStream& s, TPxScratch<uint8_t>& data, TProgressRec& pr) {
  const int64_t left = std::max<int64_t>(0, s.Size() - s.Position());
  if (!data.Allocate(left, pr, "the GIF image data")) return -1;
  size_t size = 0;
  for (;;) {
    const int length = s.ReadByte();
    if (length <= 0) break;
    const size_t room = data.size() - size;
    const size_t want = std::min(static_cast<size_t>(length), room);
    const size_t got = s.Read(data.data() + size, want);
    size += got;
    if (got < static_cast<size_t>(length)) break;
  }
  return static_cast<int64_t>(size);
}

// Codes least significant bit first over the gathered bytes.
class CodeReader {
 public:
  CodeReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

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

// Where decoded indexes go: a row of width bytes for each row number, and
// the news that a row is full.
class RowTarget {
 public:
  virtual ~RowTarget() = default;
  virtual uint8_t* Row(int32_t row) = 0;
  virtual void Filled(int32_t row) = 0;
};

// Rows of the caller's whole index plane.
class PlaneTarget final : public RowTarget {
 public:
  PlaneTarget(uint8_t* plane, size_t width) : plane_(plane), width_(width) {}
  uint8_t* Row(int32_t row) override { return plane_ + width_ * static_cast<size_t>(row); }
  void Filled(int32_t) override {}

 private:
  uint8_t* plane_;
  size_t width_;
};

// One scratch row, handed to the sink when it fills.
class SinkTarget final : public RowTarget {
 public:
  SinkTarget(uint8_t* row, TGifRowSink& sink) : row_(row), sink_(sink) {}
  uint8_t* Row(int32_t) override { return row_; }
  void Filled(int32_t row) override { sink_.Row(row, row_); }

 private:
  uint8_t* row_;
  TGifRowSink& sink_;
};

// The output cursor: the column in the current row, the rows in coded
// order (interlace passes when asked).
class RowCursor {
 public:
  RowCursor(RowTarget& target, int32_t width, int32_t height, bool interlaced)
      : target_(target), width_(width > 0 ? static_cast<size_t>(width) : 0), height_(height),
        interlaced_(interlaced) {
    done_ = width_ == 0 || height <= 0;
    if (!done_) row_ = target_.Row(0);
  }
  bool Done() const { return done_; }
  size_t Room() const { return width_ - col_; }
  uint8_t* At() { return row_ + col_; }

  // n bytes were written at At() (n <= Room()).
  void Advance(size_t n) {
    col_ += n;
    if (col_ < width_) return;
    target_.Filled(rowNumber_);
    if (++rowsDone_ >= height_) {
      done_ = true;
      return;
    }
    rowNumber_ = interlaced_ ? NextInterlacedRow(rowNumber_, height_, pass_, step_) : rowNumber_ + 1;
    row_ = target_.Row(rowNumber_);
    col_ = 0;
  }
  // Copies bytes that may run over several rows; what passes the last row
  // is dropped.
  void Put(const uint8_t* p, size_t n) {
    while (n > 0 && !done_) {
      const size_t k = std::min(n, Room());
      std::memcpy(At(), p, k);
      p += k;
      n -= k;
      Advance(k);
    }
  }
  // Zeros the rest of the frame (pixels the data does not reach).
  void ZeroRest() {
    while (!done_) {
      const size_t k = Room();
      std::memset(At(), 0, k);
      Advance(k);
    }
  }

 private:
  RowTarget& target_;
  size_t width_;
  int32_t height_;
  bool interlaced_;
  bool done_ = false;
  uint8_t* row_ = nullptr;
  size_t col_ = 0;
  int32_t rowNumber_ = 0, rowsDone_ = 0;
  int pass_ = 0, step_ = 8;
};

// The string table of one frame.
class Decoder {
 public:
  explicit Decoder(int minCodeSize) : minCodeSize_(minCodeSize), clear_(1 << minCodeSize), end_(clear_ + 1) {
    for (int c = 0; c < clear_; ++c) {
      suffix_[c] = static_cast<uint8_t>(c);
      first_[c] = static_cast<uint8_t>(c);
      length_[c] = 1;
    }
    Reset();
  }

  enum class End { Done, Rejected };

  End Run(CodeReader& in, RowCursor& out) {
    int code = in.Next(width_);
    while (code >= 0 && code != end_ && !out.Done()) {
      if (code == clear_) {
        Reset();
        do {
          code = in.Next(width_);
        } while (code == clear_);
        if (code < 0) return End::Done;
        // An end code straight after a clear code may only close the data.
        if (code == end_) return in.UsedUp() ? End::Done : End::Rejected;
        if (code >= nextFree_) code = 0;
        Emit(code, out);
        prev_ = code;
      } else if (prev_ < 0) {
        // Data that does not begin with a clear code: the table starts as
        // a clear code leaves it.
        if (code > end_) return End::Rejected;
        Emit(code, out);
        prev_ = code;
      } else if (code < nextFree_) {
        AddEntry(first_[code]);
        Emit(code, out);
        prev_ = code;
      } else if (code == nextFree_ && nextFree_ < kMaxCodes) {
        AddEntry(first_[prev_]);
        Emit(code, out);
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

  // Writes the string of code at the cursor, last byte first: in place when
  // it fits in the row, else through the spill area across rows.
  void Emit(int code, RowCursor& out) {
    const size_t length = length_[code];
    uint8_t* p = length <= out.Room() ? out.At() + length : spill_ + length;
    uint8_t* const begin = p - length;
    while (code >= clear_) {
      *--p = suffix_[code];
      code = prefix_[code];
    }
    *--p = suffix_[code];
    if (begin == out.At()) out.Advance(length);
    else out.Put(spill_, length);
  }

  const int minCodeSize_, clear_, end_;
  int width_ = 0, nextFree_ = 0, limit_ = 0, prev_ = -1;
  uint16_t prefix_[kMaxCodes];
  uint8_t suffix_[kMaxCodes];
  uint8_t first_[kMaxCodes];
  uint16_t length_[kMaxCodes];
  uint8_t spill_[kMaxCodes + 1];
};

enum class Outcome { Decoded, Rejected, Refused };

// Decodes the frame at the stream position into target; on rejection the
// stream is put back. With zeroRest the pixels the data does not reach are
// written as 0.
Outcome DecodeFrame(TPxStream& s, int32_t height, int32_t width, bool interlaced, RowTarget& target, bool zeroRest,
                    TProgressRec& pr) {
  const int64_t start = s.Position();
  const int minCodeSize = s.ReadByte();
  // Up to 11, the largest whose codes still start within 12 bits: some
  // encoders write one larger than the colour table needs.
  if (minCodeSize < 2 || minCodeSize > 11) {
    s.SetPosition(start);
    return Outcome::Rejected;
  }
  TPxScratch<uint8_t> data;
  const int64_t size = GatherBlocks(s, data, pr);
  if (size < 0) {
    s.SetPosition(start);
    return Outcome::Refused;
  }
  RowCursor out(target, width, height, interlaced && height > 1);
  if (size > 0) {
    auto decoder = std::make_unique<Decoder>(minCodeSize);
    CodeReader reader(data.data(), static_cast<size_t>(size));
    if (decoder->Run(reader, out) == Decoder::End::Rejected) {
      s.SetPosition(start);
      return Outcome::Rejected;
    }
  }
  if (zeroRest) out.ZeroRest();
  return Outcome::Decoded;
}

}  // namespace

void GifLzwDecode(TPxStream& s, int32_t height, int32_t width, uint8_t* indexes, bool interlaced) {
  // Pixels the data does not reach keep what the plane held.
  TProgressRec quiet;  // a refused scratch reads as rejected data
  PlaneTarget target(indexes, width > 0 ? static_cast<size_t>(width) : 0);
  DecodeFrame(s, height, width, interlaced, target, false, quiet);
}

TGifRowsEnd GifLzwDecodeRows(TPxStream& s, int32_t height, int32_t width, bool interlaced, TGifRowSink& sink,
                             TProgressRec& pr) {
  TPxScratch<uint8_t> row;
  if (!row.Allocate(std::max(width, 0), pr, "a GIF row")) return TGifRowsEnd::Refused;
  SinkTarget target(row.data(), sink);
  switch (DecodeFrame(s, height, width, interlaced, target, true, pr)) {
    case Outcome::Decoded: return TGifRowsEnd::Decoded;
    case Outcome::Rejected: return TGifRowsEnd::Rejected;
    default: return TGifRowsEnd::Refused;
  }
}
