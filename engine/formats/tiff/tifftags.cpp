/*
 * Tag values are serialised little-endian and kept as directory entries until the directory itself
 * is written. Up to four bytes stay inside the entry; longer data goes to the stream straight away
 * and the entry keeps its offset from start_. Tags can thus be added in any order between other
 * writes to the same stream, with WriteIfd called last.
 */
#include "formats/tiff/tifftags.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/progress.h"
#include "core/pxstream.h"

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace

uint32_t TTiffTagList::Here() { return static_cast<uint32_t>(s_.Position() - start_); }

void TTiffTagList::Align() {
  if (Here() & 1) {
    const uint8_t zero = 0;
    CheckedWrite(pr_, s_, &zero, 1);
  }
}

void TTiffTagList::Raw(uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint8_t>& bytes) {
  Entry e{tag, type, count, {0, 0, 0, 0}};
  // Short data is left-aligned with zeros behind it. Two SHORTs fit here; three take 6 bytes and
  // go to the stream.
  if (bytes.size() <= 4) {
    if (!bytes.empty()) std::memcpy(e.field, bytes.data(), bytes.size());
  } else {
    Align();
    // The offset is taken after the padding and before the write, so it points at the first data
    // byte.
    Put32(e.field, Here());
    CheckedWrite(pr_, s_, bytes.data(), bytes.size());
  }
  entries_.push_back(e);
}

void TTiffTagList::Shorts(uint16_t tag, const std::vector<uint32_t>& values) {
  std::vector<uint8_t> b(values.size() * 2);
  for (size_t i = 0; i < values.size(); ++i) Put16(b.data() + 2 * i, values[i]);
  Raw(tag, 3, static_cast<uint32_t>(values.size()), b);
}

void TTiffTagList::Longs(uint16_t tag, const std::vector<uint32_t>& values) {
  std::vector<uint8_t> b(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) Put32(b.data() + 4 * i, values[i]);
  Raw(tag, 4, static_cast<uint32_t>(values.size()), b);
}

void TTiffTagList::Rationals(uint16_t tag, const std::vector<uint32_t>& pairs, bool isSigned) {
  std::vector<uint8_t> b(pairs.size() * 4);
  for (size_t i = 0; i < pairs.size(); ++i) Put32(b.data() + 4 * i, pairs[i]);
  // A single RATIONAL is 8 bytes and never fits in the entry.
  Align();
  // Two numbers make one rational, hence the halved count.
  Entry e{tag, static_cast<uint16_t>(isSigned ? 10 : 5), static_cast<uint32_t>(pairs.size() / 2), {0, 0, 0, 0}};
  Put32(e.field, Here());
  CheckedWrite(pr_, s_, b.data(), b.size());
  entries_.push_back(e);
}

void TTiffTagList::Ascii(uint16_t tag, const std::string& text) {
  if (text.empty()) return;
  std::vector<uint8_t> b(text.begin(), text.end());
  b.push_back(0);
  // The count includes the closing zero: "abc" counts 4 and still fits in the entry.
  Raw(tag, 2, static_cast<uint32_t>(b.size()), b);
}

bool TTiffTagList::Has(uint16_t tag) const {
  return std::any_of(entries_.begin(), entries_.end(), [tag](const Entry& e) { return e.tag == tag; });
}

uint32_t TTiffTagList::WriteIfd() {
  Align();
  // TIFF wants entries in ascending tag order. Equal tags are not merged and keep the order they
  // were added in.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  const uint32_t at = Here();
  // A 2-byte count, 12 bytes per entry and a 4-byte link to the next directory, left 0 for none:
  // three entries take 42 bytes.
  std::vector<uint8_t> out(2 + entries_.size() * 12 + 4, 0);
  Put16(out.data(), static_cast<uint32_t>(entries_.size()));
  for (size_t i = 0; i < entries_.size(); ++i) {
    uint8_t* p = out.data() + 2 + 12 * i;
    Put16(p, entries_[i].tag);
    Put16(p + 2, entries_[i].type);
    Put32(p + 4, entries_[i].count);
    std::memcpy(p + 8, entries_[i].field, 4);
  }
  return CheckedWrite(pr_, s_, out.data(), out.size()) ? at : 0;
}

void ExifRational(double value, std::vector<uint32_t>& pairs) {
  double den = 1000000;
  while (den > 1 && std::fabs(value) * den > 2147483640.0) den /= 10;
  // 72.5 gives 72500000 / 1000000. 3000 would pass the limit, so it gives 300000000 / 100000.
  const double num = std::nearbyint(std::clamp(value * den, -2147483648.0, 4294967295.0));
  // A negative number goes through int32_t to keep its two's complement bits, because converting a
  // negative double straight to unsigned is undefined.
  pairs.push_back(num < 0 ? static_cast<uint32_t>(static_cast<int32_t>(num)) : static_cast<uint32_t>(num));
  pairs.push_back(static_cast<uint32_t>(den));
}
