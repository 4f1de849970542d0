// A small TIFF builder for tests: pages of tag fields and data blocks laid
// out as a classic TIFF in either byte order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tifftest {

struct Field {
  uint16_t tag, type;
  std::vector<uint32_t> values;  // numbers; for ASCII the bytes
};

// Builds a TIFF: header, then each page's data blocks, then its IFD with
// out-of-line values after it. A value of kData + i in a LONG field means
// "the offset of data block i of this page".
constexpr uint32_t kData = 0xD0000000;
constexpr uint32_t kMaxBlocks = 1 << 24;
struct PageSpec {
  std::vector<Field> fields;
  std::vector<std::vector<uint8_t>> data;
};

class Builder {
 public:
  explicit Builder(bool big) : big_(big) {}

  void U16(std::vector<uint8_t>& o, uint32_t v) const {
    if (big_) o.insert(o.end(), {uint8_t(v >> 8), uint8_t(v)});
    else o.insert(o.end(), {uint8_t(v), uint8_t(v >> 8)});
  }
  void U32(std::vector<uint8_t>& o, uint32_t v) const {
    if (big_) o.insert(o.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    else o.insert(o.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  void Put32At(std::vector<uint8_t>& o, size_t at, uint32_t v) const {
    std::vector<uint8_t> b;
    U32(b, v);
    std::memcpy(o.data() + at, b.data(), 4);
  }

  // nextOverride: offsets of the next IFD per page (-1: the following page, or 0 for the last).
  std::vector<uint8_t> Build(std::vector<PageSpec> pages, std::vector<int64_t> nextOverride = {}) const {
    std::vector<uint8_t> o = big_ ? std::vector<uint8_t>{'M', 'M', 0, 42} : std::vector<uint8_t>{'I', 'I', 42, 0};
    U32(o, 0);
    std::vector<size_t> ifdAt, nextField;
    for (PageSpec& pg : pages) {
      std::vector<uint32_t> dataAt;
      for (auto& d : pg.data) {
        dataAt.push_back(static_cast<uint32_t>(o.size()));
        o.insert(o.end(), d.begin(), d.end());
        if (o.size() & 1) o.push_back(0);
      }
      std::sort(pg.fields.begin(), pg.fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
      ifdAt.push_back(o.size());
      const size_t ifd = o.size();
      U16(o, static_cast<uint32_t>(pg.fields.size()));
      std::vector<std::pair<size_t, std::vector<uint8_t>>> later;
      for (const Field& f : pg.fields) {
        U16(o, f.tag);
        U16(o, f.type);
        const uint32_t count = f.type == 5 ? static_cast<uint32_t>(f.values.size() / 2) : static_cast<uint32_t>(f.values.size());
        U32(o, count);
        std::vector<uint8_t> bytes;
        for (uint32_t v : f.values) {
          if (f.type == 4 && v >= kData && v < kData + kMaxBlocks) v = dataAt[v - kData];
          if (f.type == 3) U16(bytes, v);
          else if (f.type == 4 || f.type == 5) U32(bytes, v);
          else bytes.push_back(static_cast<uint8_t>(v));
        }
        if (bytes.size() <= 4) {
          bytes.resize(4, 0);
          o.insert(o.end(), bytes.begin(), bytes.end());
        } else {
          later.push_back({o.size(), bytes});
          U32(o, 0);
        }
      }
      nextField.push_back(o.size());
      U32(o, 0);
      (void)ifd;
      for (auto& [at, bytes] : later) {
        Put32At(o, at, static_cast<uint32_t>(o.size()));
        o.insert(o.end(), bytes.begin(), bytes.end());
        if (o.size() & 1) o.push_back(0);
      }
    }
    Put32At(o, 4, static_cast<uint32_t>(ifdAt[0]));
    for (size_t i = 0; i < pages.size(); ++i) {
      int64_t next = i + 1 < pages.size() ? static_cast<int64_t>(ifdAt[i + 1]) : 0;
      if (i < nextOverride.size() && nextOverride[i] != -1)
        next = nextOverride[i] >= 1000 && nextOverride[i] < 2000 ? static_cast<int64_t>(ifdAt[nextOverride[i] - 1000])
                                                                  : nextOverride[i];
      Put32At(o, nextField[i], static_cast<uint32_t>(next));
    }
    return o;
  }

 private:
  bool big_;
};

inline Field Short(uint16_t tag, std::vector<uint32_t> v) { return {tag, 3, std::move(v)}; }
inline Field Long(uint16_t tag, std::vector<uint32_t> v) { return {tag, 4, std::move(v)}; }
inline Field Ascii(uint16_t tag, const std::string& s) {
  Field f{tag, 2, {}};
  for (char c : s) f.values.push_back(static_cast<uint8_t>(c));
  f.values.push_back(0);
  return f;
}

}  // namespace tifftest
