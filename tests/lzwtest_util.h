// Helpers of the LZW coder tests: code streams built and read at explicit
// widths (independent of the coders' own width logic), a sequence in which
// no two neighbouring bytes repeat as a pair, and small pixel patterns.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// Packs codes at given widths, least significant bit first (GIF) or most
// significant bit first (TIFF).
class CodePacker {
 public:
  explicit CodePacker(bool msbFirst) : msb_(msbFirst) {}
  void Put(int code, int width) {
    for (int i = 0; i < width; ++i) {
      const int bit = msb_ ? (code >> (width - 1 - i)) & 1 : (code >> i) & 1;
      if (bitCount_ % 8 == 0) bytes_.push_back(0);
      if (bit) bytes_.back() |= static_cast<uint8_t>(msb_ ? 0x80 >> (bitCount_ % 8) : 1 << (bitCount_ % 8));
      ++bitCount_;
    }
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // The bytes as GIF image data: code size byte, sub-blocks of up to 255
  // bytes, terminator.
  std::vector<uint8_t> GifBlocks(int minCodeSize) const {
    std::vector<uint8_t> out{static_cast<uint8_t>(minCodeSize)};
    for (size_t at = 0; at < bytes_.size(); at += 255) {
      const size_t n = std::min<size_t>(255, bytes_.size() - at);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), bytes_.begin() + at, bytes_.begin() + at + n);
    }
    out.push_back(0);
    return out;
  }

 private:
  bool msb_;
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

// Reads codes at widths the caller gives.
class CodeUnpacker {
 public:
  CodeUnpacker(const std::vector<uint8_t>& bytes, bool msbFirst) : bytes_(bytes), msb_(msbFirst) {}
  // The next code, or -1 when fewer than width bits are left.
  int Get(int width) {
    if (pos_ + width > bytes_.size() * 8) return -1;
    int code = 0;
    for (int i = 0; i < width; ++i, ++pos_) {
      const int bit = msb_ ? (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1 : (bytes_[pos_ / 8] >> (pos_ % 8)) & 1;
      code |= msb_ ? bit << (width - 1 - i) : bit << i;
    }
    return code;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  bool msb_;
  size_t pos_ = 0;
};

// A de Bruijn sequence over the bytes: every ordered pair of byte values
// appears exactly once among neighbours, so an LZW encoder never finds a
// two-byte string in its table and sends every byte as its own code.
inline std::vector<uint8_t> DistinctPairs() {
  constexpr int k = 256;
  std::vector<uint8_t> seq;
  std::vector<int> a(2 * 3, 0);
  // The classic recursive construction from Lyndon words, order 2.
  auto db = [&](auto&& self, int t, int p) -> void {
    if (t > 2) {
      if (2 % p == 0)
        for (int j = 1; j <= p; ++j) seq.push_back(static_cast<uint8_t>(a[j]));
    } else {
      a[t] = a[t - p];
      self(self, t + 1, p);
      for (int j = a[t - p] + 1; j < k; ++j) {
        a[t] = j;
        self(self, t + 1, t);
      }
    }
  };
  db(db, 1, 1);
  return seq;
}

// Pixel patterns of w x h indexes below 2^bits.
enum class Pattern { Random, Constant, Gradient, Stripes };
inline std::vector<uint8_t> MakeIndexes(int w, int h, int bits, Pattern p, unsigned seed = 7) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h);
  std::mt19937 rng(seed);
  const int mask = (1 << bits) - 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int c = 0;
      switch (p) {
        case Pattern::Random: c = static_cast<int>(rng()); break;
        case Pattern::Constant: c = 1; break;
        case Pattern::Gradient: c = x + y; break;
        case Pattern::Stripes: c = (x / 3 + y / 2) % 3; break;
      }
      v[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(c & mask);
    }
  return v;
}
