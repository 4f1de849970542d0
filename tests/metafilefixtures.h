// Small hand-built Windows and enhanced metafiles for the metafile tests
// and a loader that draws them through the dispatcher.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/imageio.h"
#include "core/pxbitmap.h"

// A placeable WMF: bounds in logical units and units per inch.
class TWmfFixture {
 public:
  TWmfFixture(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch, uint16_t objects = 8) {
    Put32(0x9AC6CDD7);
    Put16(0);
    for (int16_t v : {left, top, right, bottom}) Put16(static_cast<uint16_t>(v));
    Put16(inch);
    Put32(0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(bytes_[i] | (bytes_[i + 1] << 8));
    Put16(sum);
    // Standard header: type, header words, version, size (patched), objects,
    // largest record, no parameters.
    for (uint16_t v : {uint16_t{1}, uint16_t{9}, uint16_t{0x300}}) Put16(v);
    Put32(0);
    Put16(objects);
    Put32(0);
    Put16(0);
  }
  // A record of 16-bit parameters, in file order.
  TWmfFixture& Rec(uint16_t function, std::initializer_list<int> params) {
    return Raw(function, std::vector<int>(params));
  }
  TWmfFixture& Raw(uint16_t function, const std::vector<int>& params) {
    Put32(static_cast<uint32_t>(3 + params.size()));
    Put16(function);
    for (int p : params) Put16(static_cast<uint16_t>(p));
    return *this;
  }
  // A record whose size field says words, whatever follows.
  TWmfFixture& Sized(uint32_t words, uint16_t function) {
    Put32(words);
    Put16(function);
    return *this;
  }
  std::vector<uint8_t> Bytes(bool withEof = true) const {
    std::vector<uint8_t> b = bytes_;
    if (withEof) b.insert(b.end(), {3, 0, 0, 0, 0, 0});
    return b;
  }

  // Common records.
  TWmfFixture& Brush(uint32_t color) {  // CreateBrushIndirect, solid
    return Rec(0x02FC, {0, int(color & 0xFFFF), int(color >> 16), 0});
  }
  TWmfFixture& NullPen() { return Rec(0x02FA, {5, 0, 0, 0, 0}); }
  TWmfFixture& Select(int index) { return Rec(0x012D, {index}); }
  TWmfFixture& Rect(int l, int t, int r, int b) { return Rec(0x041B, {b, r, t, l}); }

 private:
  void Put16(uint16_t v) { bytes_.insert(bytes_.end(), {uint8_t(v), uint8_t(v >> 8)}); }
  void Put32(uint32_t v) { Put16(uint16_t(v)); Put16(uint16_t(v >> 16)); }
  std::vector<uint8_t> bytes_;
};

// An EMF on a reference device of 10 pixels per millimetre whose frame is
// frameMm millimetres square from the origin.
class TEmfFixture {
 public:
  explicit TEmfFixture(int frameMm = 100, uint16_t handles = 8) {
    const int32_t frame = frameMm * 100;
    Rec(1, {0, 0, frameMm * 10 - 1, frameMm * 10 - 1, 0, 0, frame, frame, 0x464D4520, 0x10000, 0, 0,
            handles, 0, 0, 0, 1000, 1000, 100, 100});
  }
  TEmfFixture& Rec(uint32_t type, std::initializer_list<int64_t> fields) {
    return Raw(type, std::vector<int64_t>(fields));
  }
  TEmfFixture& Raw(uint32_t type, const std::vector<int64_t>& fields) {
    Put32(type);
    Put32(static_cast<uint32_t>(8 + 4 * fields.size()));
    for (int64_t f : fields) Put32(static_cast<uint32_t>(f));
    return *this;
  }
  std::vector<uint8_t> Bytes(bool withEof = true) const {
    TEmfFixture copy = *this;
    if (withEof) copy.Rec(14, {0, 16, 20});
    return copy.bytes_;
  }
  std::vector<uint8_t>& Data() { return bytes_; }

  // Common records.
  TEmfFixture& Brush(int index, uint32_t color) { return Rec(39, {index, 0, color, 0}); }
  TEmfFixture& Select(int64_t index) { return Rec(37, {index}); }
  TEmfFixture& NullPen() { return Select(0x80000008); }
  TEmfFixture& Rect(int l, int t, int r, int b) { return Rec(43, {l, t, r, b}); }
  TEmfFixture& Float(std::initializer_list<float> values, uint32_t type, std::initializer_list<int64_t> tail = {}) {
    Put32(type);
    Put32(static_cast<uint32_t>(8 + 4 * (values.size() + tail.size())));
    for (float v : values) {
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      Put32(bits);
    }
    for (int64_t t : tail) Put32(static_cast<uint32_t>(t));
    return *this;
  }

 private:
  void Put32(uint32_t v) { bytes_.insert(bytes_.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
  std::vector<uint8_t> bytes_;
};

inline void WriteFixture(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The colour of a px24bgr pixel as 0x00BBGGRR.
inline uint32_t PixelColor(TPxBitmap& b, int x, int y) {
  const uint8_t* p = b.RowPointer(y) + 3 * x;
  return p[2] | (p[1] << 8) | (uint32_t{p[0]} << 16);
}
