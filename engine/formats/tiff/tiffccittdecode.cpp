// CCITT decoding. Rows are decoded into lists of changing elements (the
// positions where the colour changes, the first one a change to black);
// the two-dimensional modes work on those lists, and a row is painted from
// its list with whole-byte fills. Every read is bounded by the strip.
#include <algorithm>
#include <cstring>

#include "core/progress.h"
#include "formats/tiff/tiffccitt.h"
#include "formats/tiff/tiffccitttables.h"
#include "formats/tiff/tifffillorder.h"

namespace {

// Clears bits [from, to) of a row (most significant bit first).
void ClearBits(uint8_t* row, int32_t from, int32_t to) {
  if (from >= to) return;
  int32_t first = from >> 3;
  const int32_t last = (to - 1) >> 3;
  const uint8_t head = static_cast<uint8_t>(0xFF >> (from & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
  if (first == last) {
    row[first] &= static_cast<uint8_t>(~(head & tail));
    return;
  }
  row[first++] &= static_cast<uint8_t>(~head);
  if (last > first) std::memset(row + first, 0, static_cast<size_t>(last - first));
  row[last] &= static_cast<uint8_t>(~tail);
}

constexpr int32_t kMaxRun = 1 << 30;  // runs are clipped to the row anyway

}  // namespace

TCcittDecoder::TCcittDecoder(const uint8_t* data, size_t length, int32_t width, TCcittMode mode, bool reverseBits)
    : data_(data), length_(length), bits_(length * 8), width_(width), mode_(mode) {
  bool failed = false;
  TProgressRec pr;
  pr.aborted = &failed;
  pr.message = &refusal_;
  // A row holds at most one change per coded bit and per pixel, and four
  // sentinels end every search.
  const uint64_t changes = std::min<uint64_t>(static_cast<uint64_t>(std::max(width, 0)), uint64_t{length} * 8) + 8;
  if (!ref_.Allocate(static_cast<int64_t>(changes), pr, "the CCITT change lists") ||
      !cur_.Allocate(static_cast<int64_t>(changes), pr, "the CCITT change lists")) {
    ref_.Release();
    return;
  }
  std::fill(ref_.begin(), ref_.end(), width_);
  std::fill(cur_.begin(), cur_.end(), width_);
  if (reverseBits) {
    if (!reversed_.Allocate(static_cast<int64_t>(length), pr, "the bit-reversed CCITT data")) {
      ref_.Release();
      cur_.Release();
      return;
    }
    for (size_t i = 0; i < length; ++i) reversed_[i] = ReverseTiffByte(data[i]);
    data_ = reversed_.data();
  }
}

uint32_t TCcittDecoder::Peek(int n) const {
  const size_t byte = pos_ >> 3;
  uint32_t w;
  if (byte + 4 <= length_) {
    const uint8_t* p = data_ + byte;
    w = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
  } else {
    w = 0;
    for (size_t k = 0; k < 4; ++k) w = w << 8 | (byte + k < length_ ? data_[byte + k] : 0u);
  }
  return (w << (pos_ & 7)) >> (32 - n);
}

// Skips EOLs (and the 0 fill bits before them); answers whether one was met.
bool TCcittDecoder::SkipEol() {
  bool any = false;
  while (!AtEnd() && Peek(11) == 0) {
    size_t p = pos_;
    while (p < bits_ && (p & 7) != 0 && !(data_[p >> 3] & (0x80 >> (p & 7)))) ++p;
    while (p + 8 <= bits_ && (p & 7) == 0 && data_[p >> 3] == 0) p += 8;
    while (p < bits_ && !(data_[p >> 3] & (0x80 >> (p & 7)))) ++p;
    if (p >= bits_) {
      pos_ = bits_;
      return any;
    }
    pos_ = p + 1;
    any = true;
  }
  return any;
}

// One run of make-up codes and a terminating code. Answers -1 at the end
// of the data; on an EOL (left unread) sets eol and answers what was read.
int32_t TCcittDecoder::ReadRun(bool black, bool& eol) {
  const ccitt::Entry* table = ccitt::RunTable(black);
  int32_t total = 0;
  for (;;) {
    if (AtEnd()) return -1;
    const ccitt::Entry e = table[Peek(ccitt::kPeekBits)];
    if (e.kind == ccitt::kInvalid) {
      ++pos_;  // no code matches here: resynchronise one bit later
      continue;
    }
    if (e.kind == ccitt::kEol) {
      eol = true;
      return total;
    }
    if (pos_ + e.length > bits_) {
      pos_ = bits_;
      return -1;
    }
    pos_ += e.length;
    total = std::min(total + e.run, kMaxRun);
    if (e.kind == ccitt::kTerminating) return total;
  }
}

// Records a colour change at a position. A run of length 0 leaves two
// changes at the same position: the next row's 2-D codes refer to both.
void TCcittDecoder::AddChange(int32_t at) {
  if (at >= width_) return;
  if (curCount_ + 4 < cur_.size()) cur_[curCount_++] = at;
}

bool TCcittDecoder::DecodeOneD() {
  int32_t a0 = 0;
  bool black = false;
  while (a0 < width_) {
    bool eol = false;
    const int32_t run = ReadRun(black, eol);
    if (run < 0) return false;
    if (eol) return true;  // the rest of the row keeps the current colour
    a0 = static_cast<int32_t>(std::min<int64_t>(int64_t{a0} + run, width_));
    AddChange(a0);
    black = !black;
  }
  return true;
}

// The uncompressed-mode extension of T.4: codes 0^n 1 (n < 5) stand for n
// white pixels and a black one, 000001 for five white pixels, and the exit
// codes 0^n 1 T (n = 6..10) for n - 6 white pixels followed by the tag T,
// the colour of the next run.
bool TCcittDecoder::Uncompressed(int32_t& a0) {
  int32_t x = std::max(a0, 0);
  auto paint = [&](bool black, int32_t count) {
    if (count <= 0 || x >= width_) return;
    if (black != ((curCount_ & 1) != 0)) AddChange(x);
    x = std::min(x + count, width_);
  };
  for (;;) {
    if (AtEnd() || x >= width_) break;
    int n = 0;
    while (n < 11 && pos_ + n < bits_ && !(data_[(pos_ + n) >> 3] & (0x80 >> ((pos_ + n) & 7)))) ++n;
    if (n >= 11 || pos_ + n >= bits_) {
      a0 = x;
      pos_ = std::min(bits_, pos_ + static_cast<size_t>(n));
      return !AtEnd();
    }
    pos_ += static_cast<size_t>(n) + 1;
    if (n < 5) {
      paint(false, n);
      paint(true, 1);
    } else if (n == 5) {
      paint(false, 5);
    } else {
      paint(false, n - 6);
      if (AtEnd()) break;
      const bool tagBlack = Peek(1) != 0;
      ++pos_;
      if (tagBlack != ((curCount_ & 1) != 0) && x < width_) AddChange(x);
      break;
    }
  }
  a0 = x;
  return true;
}

bool TCcittDecoder::DecodeTwoD() {
  int32_t a0 = -1;
  size_t ri = 0;
  while (a0 < width_) {
    if (AtEnd()) return false;
    const bool black = (curCount_ & 1) != 0;
    while (ref_[ri] <= a0) ++ri;
    size_t i = ri;
    if (((i & 1) != 0) != black) ++i;
    const int32_t b1 = ref_[i], b2 = ref_[i + 1];
    const uint32_t p = Peek(7);
    int k = 0;
    if (p & 0x40) {
      pos_ += 1;
      k = 0;
    } else if ((p >> 4) == 3 || (p >> 4) == 2) {
      pos_ += 3;
      k = (p >> 4) == 3 ? 1 : -1;
    } else if ((p >> 4) == 1) {  // horizontal
      pos_ += 3;
      bool eol = false;
      const int32_t start = std::max(a0, 0);
      const int32_t r1 = ReadRun(black, eol);
      if (r1 < 0) return false;
      if (eol) return true;
      const int32_t r2 = ReadRun(!black, eol);
      if (r2 < 0) return false;
      const int32_t a1 = static_cast<int32_t>(std::min<int64_t>(int64_t{start} + r1, width_));
      AddChange(a1);
      if (eol) return true;
      const int32_t a2 = static_cast<int32_t>(std::min<int64_t>(int64_t{a1} + r2, width_));
      AddChange(a2);
      a0 = a2;
      continue;
    } else if ((p >> 3) == 1) {  // pass
      pos_ += 4;
      a0 = b2;
      continue;
    } else if ((p >> 1) == 3 || (p >> 1) == 2) {
      pos_ += 6;
      k = (p >> 1) == 3 ? 2 : -2;
    } else if (p == 3 || p == 2) {
      pos_ += 7;
      k = p == 3 ? 3 : -3;
    } else if (p == 1) {
      if (Peek(10) == 0xF) {  // 0000001111: uncompressed mode
        pos_ += 10;
        if (!Uncompressed(a0)) return false;
      } else {
        ++pos_;
      }
      continue;
    } else {
      if (Peek(11) == 0) return true;  // EOL inside the row: it ends here, the EOL stays unread
      ++pos_;
      continue;
    }
    if (pos_ > bits_) {
      pos_ = bits_;
      return false;
    }
    const int32_t a1 = std::clamp<int32_t>(b1 + k, std::max(a0, 0), width_);
    AddChange(a1);
    a0 = a1;
  }
  return true;
}

void TCcittDecoder::Render(uint8_t* row) const {
  std::memset(row, 0xFF, static_cast<size_t>((width_ + 7) / 8));
  for (size_t j = 0; j < curCount_; j += 2) {
    const int32_t end = j + 1 < curCount_ ? cur_[j + 1] : width_;
    ClearBits(row, cur_[j], end);
  }
}

bool TCcittDecoder::DecodeRow(uint8_t* row) {
  curCount_ = 0;
  bool complete = true;
  if (width_ <= 0) return true;
  if (cur_.empty()) {  // refused by the budget
    std::memset(row, 0xFF, static_cast<size_t>((width_ + 7) / 8));
    return false;
  }
  if (ended_) {
    complete = false;
  } else {
    switch (mode_) {
      case TCcittMode::ModifiedHuffman:
        pos_ = std::min(bits_, (pos_ + 7) & ~size_t{7});
        complete = DecodeOneD();
        pos_ = std::min(bits_, (pos_ + 7) & ~size_t{7});
        break;
      case TCcittMode::Group3:
        SkipEol();
        complete = DecodeOneD();
        break;
      case TCcittMode::Group3TwoD: {
        bool twoD = !firstRow_;
        if (SkipEol() && !AtEnd()) {
          twoD = Peek(1) == 0;
          ++pos_;
        }
        complete = twoD ? DecodeTwoD() : DecodeOneD();
        break;
      }
      case TCcittMode::Group4:
        if (Peek(12) == 1) {  // end of facsimile block
          ended_ = true;
          complete = false;
        } else {
          complete = DecodeTwoD();
        }
        break;
    }
  }
  Render(row);
  std::swap(ref_, cur_);
  refCount_ = curCount_;
  for (size_t k = 0; k < 4; ++k) ref_[refCount_ + k] = width_;  // sentinels that end every search
  firstRow_ = false;
  return complete;
}
