/*
 * Gives checked access to the directories of a TIFF structure embedded at some base in a stream.
 * TTiffFile turns offsets into bounded reads and decodes numbers in the file's byte order;
 * TTiffDir loads the 12-byte entries once and fetches values later, on request. Lookups go through
 * Find, and values too long for an entry pass through ValueBytes to ReadAt. Load must succeed
 * before the getters find anything. Reads move the shared stream's position, so callers cannot
 * rely on it afterwards.
 */
#include "formats/tiff/tiffdir.h"

#include <algorithm>
#include <cstring>

#include "core/pxstream.h"

namespace {
// A text longer than this is not read (the reader keeps the old value).
constexpr uint32_t kMaxAscii = 0xFFFFF;
}  // namespace

// A base beyond the end gives a limit of 0 instead of a negative one, which the unsigned
// comparisons in ReadAt would take for a huge size.
TTiffFile::TTiffFile(TPxStream& s, int64_t base, bool bigEndian)
    : s_(s), base_(base), limit_(std::max<int64_t>(0, s.Size() - base)), big_(bigEndian) {}

bool TTiffFile::ReadAt(uint64_t offset, void* out, size_t length) {
  // The offset is tested first so that the subtraction cannot wrap, and no sum of offset and
  // length is formed that could overflow.
  if (offset > static_cast<uint64_t>(limit_) || length > static_cast<uint64_t>(limit_) - offset) return false;
  if (s_.Seek(base_ + static_cast<int64_t>(offset), soBeginning) < 0) return false;
  return s_.ReadExact(out, length);
}

uint16_t TTiffFile::U16(const uint8_t* p) const {
  return big_ ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t TTiffFile::U32(const uint8_t* p) const {
  return big_ ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
              : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

// Indexed by the type number, 1 to 12. Callers treat the 0 of an unknown type as unreadable or as
// no bytes.
int TiffTypeSize(uint16_t type) {
  static const int kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < 13 ? kSizes[type] : 0;
}

bool TTiffDir::Load(uint32_t offset) {
  entries_.clear();
  uint8_t countBytes[2];
  if (!f_.ReadAt(offset, countBytes, 2)) return false;
  // The count read above proved that offset + 2 is within the limit, so this cannot go below zero.
  // With a limit of 100 and an offset of 70, 28 bytes remain and at most 2 entries are loaded,
  // whatever count the file states.
  const uint64_t room = (static_cast<uint64_t>(f_.limit()) - offset - 2) / 12;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(f_.U16(countBytes), room));
  std::vector<uint8_t> raw(static_cast<size_t>(count) * 12);
  if (count && !f_.ReadAt(uint64_t{offset} + 2, raw.data(), raw.size())) return false;
  entries_.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = raw.data() + 12 * i;
    TTiffEntry& e = entries_[i];
    e.tag = f_.U16(p);
    e.type = f_.U16(p + 2);
    e.count = f_.U32(p + 4);
    // Kept undecoded, because the type and count decide later whether these bytes are values or an
    // offset.
    std::memcpy(e.field, p + 8, 4);
  }
  return true;
}

// The first entry wins when a tag occurs twice. The pointer is good until the next Load.
const TTiffEntry* TTiffDir::Find(uint16_t tag) const {
  for (const TTiffEntry& e : entries_)
    if (e.tag == tag) return &e;
  return nullptr;
}

// Bytes [first, first + bytes) of an entry's values: inside the field when
// all values fit in 4 bytes, else at the offset the field holds.
bool TTiffDir::ValueBytes(const TTiffEntry& e, uint64_t first, uint64_t bytes, uint8_t* out) const {
  const uint64_t total = uint64_t{e.count} * static_cast<uint64_t>(TiffTypeSize(e.type));
  if (first + bytes > total) return false;
  // Two SHORTs (4 bytes) sit in the field itself; three (6 bytes) are read at the offset it holds.
  if (total <= 4) {
    std::memcpy(out, e.field + first, bytes);
    return true;
  }
  return f_.ReadAt(uint64_t{f_.U32(e.field)} + first, out, bytes);
}

// Never follows an offset, so it suits tags whose values fit in the field; arrays belong to
// Element or Elements.
uint32_t TTiffDir::Value(uint16_t tag, uint32_t def) const {
  const TTiffEntry* e = Find(tag);
  if (!e) return def;
  if (e->type == 3 || e->type == 8) return f_.U16(e->field);
  if (e->type == 1 || e->type == 6 || e->type == 7) return e->field[0];
  return f_.U32(e->field);
}

uint32_t TTiffDir::Element(uint16_t tag, uint32_t i, uint32_t def) const {
  const TTiffEntry* e = Find(tag);
  if (!e || i >= e->count) return def;
  const int size = TiffTypeSize(e->type);
  uint8_t b[4];
  // Only sizes that fit the 4-byte buffer pass; 8-byte types give def.
  if ((size != 1 && size != 2 && size != 4) || !ValueBytes(*e, uint64_t{i} * size, size, b)) return def;
  return size == 1 ? b[0] : size == 2 ? f_.U16(b) : f_.U32(b);
}

int64_t TTiffDir::ArrayLength(uint16_t tag) const {
  const TTiffEntry* e = Find(tag);
  if (!e) return -1;
  const int size = TiffTypeSize(e->type);
  if (size != 1 && size != 2 && size != 4) return -1;
  const uint64_t bytes = uint64_t{e->count} * static_cast<uint64_t>(size);
  // Checks the range without reading it. Up to 4 bytes lie in the entry, which Load has already
  // read.
  if (bytes > 4 && (f_.U32(e->field) > static_cast<uint64_t>(f_.limit()) ||
                    bytes > static_cast<uint64_t>(f_.limit()) - f_.U32(e->field)))
    return -1;
  return e->count;
}

bool TTiffDir::Elements(uint16_t tag, uint32_t first, uint32_t n, uint32_t* out) const {
  const TTiffEntry* e = Find(tag);
  if (!e || uint64_t{first} + n > e->count) return false;
  const int size = TiffTypeSize(e->type);
  if (size != 1 && size != 2 && size != 4) return false;
  uint8_t chunk[4096];  // read a chunk at a time: no copy of the whole table
  // 4096 divides evenly by 1, 2 and 4, so no element is split between chunks: 2048 SHORTs or 1024
  // LONGs at a time.
  const uint32_t per = static_cast<uint32_t>(sizeof chunk) / static_cast<uint32_t>(size);
  for (uint32_t done = 0; done < n;) {
    const uint32_t k = std::min(per, n - done);
    if (!ValueBytes(*e, (uint64_t{first} + done) * size, uint64_t{k} * size, chunk)) return false;
    for (uint32_t j = 0; j < k; ++j) {
      const uint8_t* p = chunk + static_cast<size_t>(j) * size;
      out[done + j] = size == 1 ? p[0] : size == 2 ? f_.U16(p) : f_.U32(p);
    }
    done += k;
  }
  return true;
}

bool TTiffDir::Array(uint16_t tag, std::vector<uint32_t>& out) const {
  out.clear();
  const int64_t n = ArrayLength(tag);
  if (n < 0) return false;
  // Sized only after ArrayLength has shown that the stream can hold the values. A failed read
  // empties out again.
  out.resize(static_cast<size_t>(n));
  if (Elements(tag, 0, static_cast<uint32_t>(n), out.data())) return true;
  out.clear();
  return false;
}

double TTiffDir::Rational(uint16_t tag, uint32_t i) const {
  const TTiffEntry* e = Find(tag);
  if (!e || i >= e->count) return 0;
  // Integer types are accepted too, so a resolution stored as SHORT 300 still reads as 300.
  if (e->type != 5 && e->type != 10) return static_cast<double>(Element(tag, i, 0));
  uint8_t b[8];
  if (!ValueBytes(*e, uint64_t{i} * 8, 8, b)) return 0;
  const uint32_t num = f_.U32(b), den = f_.U32(b + 4);
  // Type 10 is the signed rational: both halves are reinterpreted as signed before dividing.
  if (e->type == 10)
    return static_cast<double>(static_cast<int32_t>(num)) / (den ? static_cast<int32_t>(den) : 1);
  return static_cast<double>(num) / (den ? den : 1);
}

std::string TTiffDir::Ascii(uint16_t tag) const {
  const TTiffEntry* e = Find(tag);
  if (!e || e->count > kMaxAscii) return {};
  std::vector<uint8_t> raw;
  if (!Raw(tag, raw)) return {};
  std::string s(raw.begin(), raw.end());
  const size_t zero = s.find('\0');
  if (zero != std::string::npos) s.resize(zero);
  return s;
}

bool TTiffDir::Raw(uint16_t tag, std::vector<uint8_t>& out) const {
  out.clear();
  const TTiffEntry* e = Find(tag);
  if (!e) return false;
  const uint64_t bytes = uint64_t{e->count} * static_cast<uint64_t>(TiffTypeSize(e->type));
  if (bytes > static_cast<uint64_t>(f_.limit())) return false;  // cannot lie inside the stream
  out.resize(static_cast<size_t>(bytes));
  // An unknown type has size 0 and so ends here too, as success with an empty result.
  if (bytes == 0) return true;
  return ValueBytes(*e, 0, bytes, out.data());
}

int32_t TiffRationalToInt(double v) {
  // Written as a negated range test because NaN fails every comparison. The bounds are exclusive
  // and one beyond the int range, so 2147483647.5 still truncates to 2147483647.
  if (!(v > INT32_MIN - 1.0 && v < INT32_MAX + 1.0)) return 0;
  return static_cast<int32_t>(v);
}

uint8_t TiffCompressionField(uint32_t tag, uint32_t t4) {
  switch (tag) {
    case 1: return 0;
    case 2: return 1;
    // Bit 0 of T4Options marks 2-D coding.
    case 3: return (t4 & 1) ? 3 : 2;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 7;
    case 32773: return 8;
    case 8: case 32946: return 10;
    default: return 9;
  }
}
