// Builds GIF files block by block for the reader tests: header and global
// table, graphic control and comment extensions, image descriptors with
// their data (LZW-coded by the engine's encoder) and raw bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/pxdefs.h"
#include "core/pxstream.h"
#include "formats/raster/giflzw.h"

class GifBuilder {
 public:
  // table: colours, padded with black to a power of two (none: no table).
  GifBuilder& Header(int screenW, int screenH, const std::vector<TColorRec>& table, int background = 0,
                     const char* version = "GIF89a") {
    bytes_.insert(bytes_.end(), version, version + 6);
    Put16(screenW);
    Put16(screenH);
    const int bits = TableBits(table);
    bytes_.push_back(table.empty() ? 0 : static_cast<uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1)));
    bytes_.push_back(static_cast<uint8_t>(background));
    bytes_.push_back(0);
    Table(table, bits);
    return *this;
  }
  GifBuilder& Control(uint8_t packed, int delay, int transparent) {
    bytes_.insert(bytes_.end(), {0x21, 0xF9, 4, packed});
    Put16(delay);
    bytes_.insert(bytes_.end(), {static_cast<uint8_t>(transparent), 0});
    return *this;
  }
  GifBuilder& Comment(const std::vector<std::string>& blocks) {
    bytes_.insert(bytes_.end(), {0x21, 0xFE});
    for (const std::string& b : blocks) {
      bytes_.push_back(static_cast<uint8_t>(b.size()));
      bytes_.insert(bytes_.end(), b.begin(), b.end());
    }
    bytes_.push_back(0);
    return *this;
  }
  // A frame of w x h indexes (row 0 first) with an optional local table.
  GifBuilder& Image(int left, int top, int w, int h, const std::vector<uint8_t>& indexes, int bits = 8,
                    bool interlaced = false, const std::vector<TColorRec>& local = {}) {
    bytes_.push_back(0x2C);
    Put16(left);
    Put16(top);
    Put16(w);
    Put16(h);
    const int lb = TableBits(local);
    bytes_.push_back(static_cast<uint8_t>((local.empty() ? 0 : 0x80 | (lb - 1)) | (interlaced ? 0x40 : 0)));
    Table(local, lb);
    TPxMemoryStream s;
    GifLzwEncode(s, h, w, bits, indexes.data(), interlaced);
    bytes_.insert(bytes_.end(), s.Bytes().begin(), s.Bytes().end());
    return *this;
  }
  GifBuilder& Raw(const std::vector<uint8_t>& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  GifBuilder& Trailer() {
    bytes_.push_back(0x3B);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  static int TableBits(const std::vector<TColorRec>& t) {
    int bits = 1;
    while ((size_t{1} << bits) < t.size()) ++bits;
    return bits;
  }
  void Table(const std::vector<TColorRec>& t, int bits) {
    if (t.empty()) return;
    for (size_t i = 0; i < (size_t{1} << bits); ++i) {
      const TColorRec c = i < t.size() ? t[i] : TColorRec{};
      bytes_.insert(bytes_.end(), {c.r, c.g, c.b});
    }
  }
  void Put16(int v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  }
  std::vector<uint8_t> bytes_;
};
