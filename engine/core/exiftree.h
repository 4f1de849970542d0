// An EXIF block (the TIFF structure inside a JPEG APP1 "Exif" marker, a PNG
// eXIf chunk or a JPEG 2000 Exif box) taken apart into its directories, so
// that it can travel to another file whole and be laid out again with new
// offsets. Numbers are held little-endian whatever the source's byte order;
// UNDEFINED values (maker notes among them) stay opaque bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TExifEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> value;  // count values, little-endian
  // Where an out-of-line value lay in the source block (0 when inline): a
  // maker note's own offsets count from the source block's start.
  uint32_t sourceOffset = 0;
};

struct TExifDir {
  std::vector<TExifEntry> entries;

  bool Empty() const { return entries.empty(); }
  TExifEntry* Find(uint16_t tag);
  const TExifEntry* Find(uint16_t tag) const;
  void Add(TExifEntry e) { entries.push_back(std::move(e)); }
  void Remove(uint16_t tag);
};

// Pointer tags: they link the directories and are rebuilt by every layout.
inline constexpr uint16_t kExifIfdTag = 34665;
inline constexpr uint16_t kGpsIfdTag = 34853;
inline constexpr uint16_t kInteropIfdTag = 40965;
inline constexpr uint16_t kMakerNoteTag = 37500;
inline constexpr uint16_t kThumbnailOffsetTag = 513;
inline constexpr uint16_t kThumbnailLengthTag = 514;

// Every metadata block a file hands on (EXIF, XMP, ICC) is refused above
// this size.
inline constexpr size_t kMaxMetadataBlock = size_t{16} << 20;

struct TExifTree {
  TExifDir main;       // IFD0 without its pointer tags
  TExifDir exif;       // the EXIF IFD without its interoperability pointer
  TExifDir gps;
  TExifDir interop;
  TExifDir thumbnail;  // IFD1 without the thumbnail's offset and length
  std::vector<uint8_t> thumbnailData;  // the JPEG thumbnail IFD1 points at
  bool bigEndianSource = false;

  bool Empty() const { return main.Empty() && exif.Empty() && gps.Empty(); }
};

// Bytes of one value of a TIFF type; 0 for an unknown type.
int ExifTypeSize(uint16_t type);
// Turns the values of one entry between byte orders (each value of its
// type's size reversed; UNDEFINED, BYTE and ASCII untouched).
void SwapExifValue(uint16_t type, std::vector<uint8_t>& value);

// Takes a TIFF structure apart. Every offset is checked against length and
// the values copied together never exceed length, so a hostile block costs
// no more than its own size; false when the header or IFD0 is unreadable.
// A sub-directory that cannot be read is left out.
bool ParseExifTree(const uint8_t* data, size_t length, TExifTree& out);

// Lays the tree out as a little-endian TIFF structure (header, IFD0, EXIF,
// interoperability, GPS, IFD1 and the thumbnail). A maker note that holds
// an IFD whose offsets point into the maker note itself has those offsets
// moved with it.
std::vector<uint8_t> LayoutExifTree(const TExifTree& tree);

// Moves the offsets inside a maker note that was at sourceOffset and now
// lies at newOffset (both from the structure's start), when it holds a
// plain IFD whose out-of-line values lie inside the maker note.
void RelocateMakerNote(std::vector<uint8_t>& note, bool bigEndian, uint32_t sourceOffset, uint32_t newOffset);

// Changes a SHORT or LONG value the directory already holds (a SHORT that
// cannot hold value becomes a LONG); false when the tag is absent.
bool PatchExifNumber(TExifDir& dir, uint16_t tag, uint32_t value);
// Changes a RATIONAL the directory already holds; false when absent.
bool PatchExifRational(TExifDir& dir, uint16_t tag, uint32_t numerator, uint32_t denominator);
