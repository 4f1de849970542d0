/*
 * Parses a TIFF-style EXIF block into separate directories and writes such a tree back as a
 * little-endian block. TSource reads the directories, turning values to little-endian and noting
 * where out-of-line ones lay. ParseExifTree follows the pointer tags and then drops them, since
 * their offsets hold only for the source. LayoutExifTree writes the directories through TLayout,
 * which makes new pointer entries and patches each once its target has a position. Maker notes
 * that land elsewhere have their inner offsets shifted on the way out.
 */
#include "core/exiftree.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kRational = 5, kSRational = 10, kShort = 3, kLong = 4, kIfdType = 13;
constexpr uint32_t kMaxMakerNoteEntries = 1024;

uint16_t Get16(const uint8_t* p, bool big) { return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]); }
uint32_t Get32(const uint8_t* p, bool big) {
  return big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
             : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}
void Set32(uint8_t* p, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) p[big ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

bool IsPointer(uint16_t tag) { return tag == kExifIfdTag || tag == kGpsIfdTag || tag == kInteropIfdTag; }

// Reads one directory of the source block. copied counts the value bytes
// taken so far; a directory that would take the total past the block's
// size is refused (hostile blocks point many entries at the same bytes).
struct TSource {
  const uint8_t* data;
  size_t length;
  bool big;
  size_t copied = 0;

  // Gives 0 for an absent or malformed pointer, which ReadDir then refuses as lying inside the
  // 8-byte header. The value is read as little-endian because ReadDir has already turned it.
  uint32_t Pointer(const TExifDir& raw, uint16_t tag) const {
    const TExifEntry* e = raw.Find(tag);
    if (!e || e->count != 1 || (e->type != kLong && e->type != kIfdType) || e->value.size() != 4) return 0;
    return Get32(e->value.data(), false);
  }

  bool ReadDir(uint32_t at, TExifDir& out, uint32_t* next) {
    out.entries.clear();
    if (at < 8 || at > length || length - at < 2) return false;
    const uint32_t count = Get16(data + at, big);
    // Divides the room left instead of multiplying the count: 30 bytes from the directory's start
    // leave 28 after the count field, enough for 2 entries of 12.
    if ((length - at - 2) / 12 < count) return false;
    const size_t before = copied;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* p = data + at + 2 + 12 * i;
      TExifEntry e;
      e.tag = Get16(p, big);
      e.type = Get16(p + 2, big);
      e.count = Get32(p + 4, big);
      const uint64_t size = uint64_t{e.count} * static_cast<uint64_t>(ExifTypeSize(e.type));
      if (size == 0) continue;  // unknown type or no values: nothing to carry
      // Values of up to four bytes sit in the entry itself: two SHORTs do, while three take 6
      // bytes and are reached by offset.
      if (size <= 4) {
        e.value.assign(p + 8, p + 8 + size);
      } else {
        const uint32_t offset = Get32(p + 8, big);
        // The tests run in this order so that length - offset cannot wrap. The last one limits the
        // sum: in a block of 1000 bytes with 700 copied, a value of 400 is refused even if it lies
        // inside.
        if (offset > length || size > length - offset || size > length - copied) {
          copied = before;
          return false;
        }
        copied += static_cast<size_t>(size);
        e.value.assign(data + offset, data + offset + size);
        e.sourceOffset = offset;
      }
      // From here on the value is little-endian whatever the source was; the patch functions and
      // TLayout count on that.
      if (big) SwapExifValue(e.type, e.value);
      out.Add(std::move(e));
    }
    if (next) {
      // A block that ends before the link is accepted and treated as having no next directory.
      const size_t link = size_t{at} + 2 + 12 * size_t{count};
      *next = link + 4 <= length ? Get32(data + link, big) : 0;
    }
    return true;
  }

  // A sub-directory behind a pointer tag of raw; empty when absent or bad.
  void ReadSub(const TExifDir& raw, uint16_t tag, TExifDir& out) {
    if (!ReadDir(Pointer(raw, tag), out, nullptr)) out.entries.clear();
  }
};

void StripPointers(TExifDir& d) {
  d.entries.erase(std::remove_if(d.entries.begin(), d.entries.end(), [](const TExifEntry& e) { return IsPointer(e.tag); }),
                  d.entries.end());
}

// Writes little-endian directories, each followed by its out-of-line values.
class TLayout {
 public:
  // The header already states that the first directory is at offset 8, so the main directory must
  // be the first thing written.
  explicit TLayout(bool sourceBig) : sourceBig_(sourceBig) { out_ = {'I', 'I', 42, 0, 8, 0, 0, 0}; }

  // Pointer slots: tags whose LONG value is patched once the directory they
  // point at is written.
  struct TPlaced {
    uint32_t at = 0;
    std::vector<std::pair<uint16_t, size_t>> slots;  // tag, position of its value field
    size_t nextField = 0;
  };

  // Writes the entry count, the 12-byte entries, the link to the next directory and then the long
  // values. Each pointer tag is added as a LONG of 0, and the position of its field is returned
  // for Patch to fill in.
  TPlaced Dir(const TExifDir& dir, const std::vector<uint16_t>& pointerTags) {
    std::vector<TExifEntry> entries = dir.entries;
    for (uint16_t t : pointerTags) entries.push_back(TExifEntry{t, kLong, 1, {0, 0, 0, 0}, 0});
    // TIFF wants entries in ascending tag order; the stable sort keeps entries with equal tags in
    // their given order.
    std::stable_sort(entries.begin(), entries.end(), [](const TExifEntry& a, const TExifEntry& b) { return a.tag < b.tag; });
    Align();
    TPlaced placed;
    placed.at = Here();
    Put16(static_cast<uint32_t>(entries.size()));
    const size_t first = out_.size();
    // Room for the whole table is made first, so long values can be appended behind it. Three
    // entries at offset 8 start at 10 and end at 46, where the link goes, and the first long value
    // lands at 50. Positions are kept as indices because the buffer may move as it grows.
    out_.resize(out_.size() + 12 * entries.size() + 4, 0);
    placed.nextField = out_.size() - 4;
    for (size_t i = 0; i < entries.size(); ++i) {
      const TExifEntry& e = entries[i];
      const size_t p = first + 12 * i;
      Put16At(p, e.tag);
      Put16At(p + 2, e.type);
      Set32(&out_[p + 4], e.count, false);
      // Directories never hold pointer tags of their own: these are the slots.
      if (std::find(pointerTags.begin(), pointerTags.end(), e.tag) != pointerTags.end()) placed.slots.emplace_back(e.tag, p + 8);
      if (e.value.size() <= 4) {
        std::memcpy(&out_[p + 8], e.value.data(), e.value.size());
        continue;
      }
      Align();
      const uint32_t at = Here();
      Set32(&out_[p + 8], at, false);
      // A sourceOffset of 0 means the value was not read from an offset in the source, so there is
      // no old position to shift from.
      if (e.tag == kMakerNoteTag && e.sourceOffset != 0) {
        std::vector<uint8_t> note = e.value;
        RelocateMakerNote(note, sourceBig_, e.sourceOffset, at);
        out_.insert(out_.end(), note.begin(), note.end());
      } else {
        out_.insert(out_.end(), e.value.begin(), e.value.end());
      }
    }
    return placed;
  }

  void Patch(const TPlaced& placed, uint16_t tag, uint32_t value) {
    for (const auto& [t, at] : placed.slots)
      if (t == tag) Set32(&out_[at], value, false);
  }
  void PatchAt(size_t field, uint32_t value) { Set32(&out_[field], value, false); }
  uint32_t Bytes(const std::vector<uint8_t>& b) {
    Align();
    const uint32_t at = Here();
    out_.insert(out_.end(), b.begin(), b.end());
    return at;
  }
  // Moves the buffer out, so nothing may be written or patched afterwards.
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  uint32_t Here() const { return static_cast<uint32_t>(out_.size()); }
  void Align() {
    // TIFF offsets must be even, so an odd length is padded with one zero byte.
    if (out_.size() & 1) out_.push_back(0);
  }
  void Put16(uint32_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Put16At(size_t p, uint32_t v) {
    out_[p] = static_cast<uint8_t>(v);
    out_[p + 1] = static_cast<uint8_t>(v >> 8);
  }
  bool sourceBig_;
  std::vector<uint8_t> out_;
};

}  // namespace

TExifEntry* TExifDir::Find(uint16_t tag) {
  for (TExifEntry& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

const TExifEntry* TExifDir::Find(uint16_t tag) const {
  for (const TExifEntry& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

void TExifDir::Remove(uint16_t tag) {
  entries.erase(std::remove_if(entries.begin(), entries.end(), [tag](const TExifEntry& e) { return e.tag == tag; }),
                entries.end());
}

// The result 0 marks an unknown type: ReadDir skips such an entry, and RelocateMakerNote gives up
// on the note.
int ExifTypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

void SwapExifValue(uint16_t type, std::vector<uint8_t>& value) {
  // Rationals are two 32-bit halves, each turned on its own.
  const size_t unit = (type == kRational || type == kSRational) ? 4 : static_cast<size_t>(ExifTypeSize(type));
  if (unit <= 1) return;
  for (size_t i = 0; i + unit <= value.size(); i += unit) std::reverse(value.begin() + i, value.begin() + i + unit);
}

bool ParseExifTree(const uint8_t* data, size_t length, TExifTree& out) {
  out = TExifTree{};
  if (!data || length < 8) return false;
  const bool big = data[0] == 'M' && data[1] == 'M';
  if (!big && !(data[0] == 'I' && data[1] == 'I')) return false;
  if (Get16(data + 2, big) != 42) return false;
  TSource src{data, length, big};
  uint32_t next = 0;
  TExifDir raw;
  if (!src.ReadDir(Get32(data + 4, big), raw, &next)) return false;
  out.bigEndianSource = big;
  // Pointers have to be followed before they are stripped. The interoperability pointer stands in
  // the EXIF directory, so that directory must be read first and stripped only after its pointer
  // is used.
  src.ReadSub(raw, kExifIfdTag, out.exif);
  src.ReadSub(raw, kGpsIfdTag, out.gps);
  src.ReadSub(out.exif, kInteropIfdTag, out.interop);
  StripPointers(out.exif);
  StripPointers(out.gps);
  StripPointers(out.interop);
  out.main = std::move(raw);
  StripPointers(out.main);
  // IFD1: the thumbnail, kept with its JPEG bytes when they lie inside.
  TExifDir thumb;
  // A bad second directory only loses the thumbnail; the parse still succeeds.
  if (next != 0 && src.ReadDir(next, thumb, nullptr)) {
    const uint32_t at = src.Pointer(thumb, kThumbnailOffsetTag);
    const TExifEntry* len = thumb.Find(kThumbnailLengthTag);
    uint32_t bytes = 0;
    if (len && len->type == kLong && len->value.size() >= 4) bytes = Get32(len->value.data(), false);
    if (len && len->type == kShort && len->value.size() >= 2) bytes = Get16(len->value.data(), false);
    // The thumbnail shares the copy limit with the directory values. If its bytes do not fit, its
    // directory is dropped too.
    if (at != 0 && bytes != 0 && at <= length && bytes <= length - at && bytes <= length - src.copied) {
      out.thumbnailData.assign(data + at, data + at + bytes);
      thumb.Remove(kThumbnailOffsetTag);
      thumb.Remove(kThumbnailLengthTag);
      StripPointers(thumb);
      out.thumbnail = std::move(thumb);
    }
  }
  return true;
}

std::vector<uint8_t> LayoutExifTree(const TExifTree& tree) {
  TLayout w(tree.bigEndianSource);
  std::vector<uint16_t> mainPointers;
  if (!tree.exif.Empty()) mainPointers.push_back(kExifIfdTag);
  if (!tree.gps.Empty()) mainPointers.push_back(kGpsIfdTag);
  const TLayout::TPlaced ifd0 = w.Dir(tree.main, mainPointers);
  if (!tree.exif.Empty()) {
    std::vector<uint16_t> exifPointers;
    if (!tree.interop.Empty()) exifPointers.push_back(kInteropIfdTag);
    const TLayout::TPlaced exif = w.Dir(tree.exif, exifPointers);
    w.Patch(ifd0, kExifIfdTag, exif.at);
    // The directory is written before Patch runs, since its position is the argument.
    if (!tree.interop.Empty()) w.Patch(exif, kInteropIfdTag, w.Dir(tree.interop, {}).at);
  }
  if (!tree.gps.Empty()) w.Patch(ifd0, kGpsIfdTag, w.Dir(tree.gps, {}).at);
  if (!tree.thumbnailData.empty()) {
    TExifDir thumb = tree.thumbnail;
    const uint32_t size = static_cast<uint32_t>(tree.thumbnailData.size());
    // Parsing removed the length and offset tags, so both are made anew here: the length from the
    // data, the offset as a slot patched after the bytes are written.
    thumb.Add(TExifEntry{kThumbnailLengthTag, kLong, 1,
                         {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)}, 0});
    const TLayout::TPlaced ifd1 = w.Dir(thumb, {kThumbnailOffsetTag});
    w.PatchAt(ifd0.nextField, ifd1.at);
    w.Patch(ifd1, kThumbnailOffsetTag, w.Bytes(tree.thumbnailData));
  }
  return w.Take();
}

// Shifts the offsets in a note laid out as a directory whose offsets count from the start of the
// EXIF block. Fields are only collected while entries are checked, so a note that fails a check
// stays wholly unchanged. For 200 bytes moved from 500 to 900, offset 560 becomes 960, while one
// of 400 stops the whole relocation.
void RelocateMakerNote(std::vector<uint8_t>& note, bool big, uint32_t sourceOffset, uint32_t newOffset) {
  if (note.size() < 2 || sourceOffset == newOffset) return;
  const uint32_t count = Get16(note.data(), big);
  if (count == 0 || count > kMaxMakerNoteEntries || 2 + 12 * size_t{count} > note.size()) return;
  const uint64_t lo = sourceOffset, hi = uint64_t{sourceOffset} + note.size();
  std::vector<size_t> fields;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = note.data() + 2 + 12 * i;
    const int unit = ExifTypeSize(Get16(p + 2, big));
    if (unit == 0) return;  // not an IFD after all
    // Computed in 64 bits, so a huge count cannot wrap and slip past the range test below.
    const uint64_t size = uint64_t{Get32(p + 4, big)} * static_cast<uint64_t>(unit);
    if (size <= 4) continue;
    const uint64_t at = Get32(p + 8, big);
    // Offsets that point elsewhere count from somewhere else: leave them.
    if (at < lo || at + size > hi) return;
    fields.push_back(2 + 12 * size_t{i} + 8);
  }
  // Signed, because the note may also move towards the start: from 900 to 500 the shift is -400.
  const int64_t shift = int64_t{newOffset} - int64_t{sourceOffset};
  for (size_t f : fields) Set32(&note[f], static_cast<uint32_t>(Get32(&note[f], big) + shift), big);
}

// Changes an existing SHORT or LONG and never adds an entry. A SHORT stays one while the value
// fits; 70000 turns it into a LONG.
bool PatchExifNumber(TExifDir& dir, uint16_t tag, uint32_t value) {
  TExifEntry* e = dir.Find(tag);
  if (!e || (e->type != kShort && e->type != kLong)) return false;
  e->count = 1;
  // The value no longer comes from the source block, so its old position is cleared.
  e->sourceOffset = 0;
  if (e->type == kShort && value <= 0xFFFF) {
    e->value = {uint8_t(value), uint8_t(value >> 8)};
  } else {
    e->type = kLong;
    e->value = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  }
  return true;
}

// Accepts only an existing unsigned rational and cuts it to one value. Both halves are stored
// little-endian like the rest of the tree, and a denominator of 0 is written as given.
bool PatchExifRational(TExifDir& dir, uint16_t tag, uint32_t numerator, uint32_t denominator) {
  TExifEntry* e = dir.Find(tag);
  if (!e || e->type != kRational) return false;
  e->count = 1;
  e->value.assign(8, 0);
  Set32(e->value.data(), numerator, false);
  Set32(e->value.data() + 4, denominator, false);
  return true;
}
