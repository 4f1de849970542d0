#include "formats/tiff/tiffmeta.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/exiftree.h"
#include "core/ioparams.h"
#include "core/progress.h"
#include "formats/meta/metacarry.h"
#include "formats/tiff/tiffdir.h"
#include "formats/tiff/tifftags.h"

namespace {

constexpr uint16_t kXmp = 700, kIcc = 34675;

// IFD0 tags that describe the picture rather than the layout of its data:
// a TIFF page hands these on as EXIF.
constexpr std::array<uint16_t, 14> kDescriptive = {270, 271, 272, 274, 282, 283, 296,
                                                   305, 306, 315, 316, 318, 319, 33432};

// IFD0 tags of an EXIF block a TIFF page must not take over: they lay out
// the page's own data or are written by the page writer itself.
constexpr std::array<uint16_t, 40> kLayoutTags = {
    254, 255, 256, 257, 258, 259, 262, 263, 266, 269, 273, 277, 278, 279, 282, 283, 284, 285, 286, 287,
    292, 293, 296, 297, 317, 320, 322, 323, 324, 325, 327, 338, 339, 529, 530, 531, 532, 700, 33723, 34675};

template <size_t N>
bool In(const std::array<uint16_t, N>& list, uint16_t tag) {
  return std::find(list.begin(), list.end(), tag) != list.end();
}

// Copies the entries of a directory, values turned little-endian; stops
// taking values once total would pass the metadata cap.
void CopyEntries(const TTiffDir& d, bool bigEndian, TExifDir& out, size_t& total, bool (*keep)(uint16_t)) {
  for (const TTiffEntry& e : d.Entries()) {
    if (keep && !keep(e.tag)) continue;
    if (e.tag == kExifIfdTag || e.tag == kGpsIfdTag || e.tag == kInteropIfdTag) continue;
    const uint64_t size = uint64_t{e.count} * static_cast<uint64_t>(ExifTypeSize(e.type));
    if (size == 0 || size > kMaxMetadataBlock - total) continue;
    TExifEntry x;
    x.tag = e.tag;
    x.type = e.type;
    x.count = e.count;
    if (!d.Raw(e.tag, x.value) || x.value.size() != size) continue;
    if (bigEndian) SwapExifValue(x.type, x.value);
    total += static_cast<size_t>(size);
    out.Add(std::move(x));
  }
}

bool LoadSub(uint32_t at, TTiffDir& d) { return at != 0 && d.Load(at); }

// The block as a list of raw values in a page's byte order (little-endian).
void AddEntries(TTiffTagList& t, const TExifDir& d) {
  for (const TExifEntry& e : d.entries) t.Raw(e.tag, e.type, e.count, e.value);
}

bool Fetch(const TTiffDir& d, uint16_t tag, std::vector<uint8_t>& out, const char* what, TProgressRec& pr) {
  const TTiffEntry* e = d.Find(tag);
  if (!e) return false;
  const uint64_t size = uint64_t{e->count} * static_cast<uint64_t>(ExifTypeSize(e->type));
  if (!MetadataBlockFits(size, what, pr)) return false;
  return d.Raw(tag, out);
}

}  // namespace

void ReadTiffMetadataBlocks(TTiffFile& f, const TTiffDir& page, TIOParams& p, TProgressRec& pr) {
  p.XmpPacket.clear();
  p.IccProfile.clear();
  p.ExifBlock.clear();
  Fetch(page, kXmp, p.XmpPacket, "XMP packet", pr);
  Fetch(page, kIcc, p.IccProfile, "ICC profile", pr);

  TExifTree tree;
  size_t total = 0;
  const bool big = f.bigEndian();
  CopyEntries(page, big, tree.main, total, [](uint16_t tag) { return In(kDescriptive, tag); });
  TTiffDir exif(f), gps(f), interop(f);
  if (LoadSub(page.Value(kExifIfdTag, 0), exif)) {
    CopyEntries(exif, big, tree.exif, total, nullptr);
    if (LoadSub(exif.Value(kInteropIfdTag, 0), interop)) CopyEntries(interop, big, tree.interop, total, nullptr);
  }
  if (LoadSub(page.Value(kGpsIfdTag, 0), gps)) CopyEntries(gps, big, tree.gps, total, nullptr);
  // Resolution alone says nothing a target would not write anyway.
  const bool describes = std::any_of(tree.main.entries.begin(), tree.main.entries.end(), [](const TExifEntry& e) {
    return e.tag != 282 && e.tag != 283 && e.tag != 296;
  });
  if (describes || !tree.exif.Empty() || !tree.gps.Empty()) p.ExifBlock = LayoutExifTree(tree);
}

bool WriteTiffExifTree(TTiffTagList& page, TPxStream& s, int64_t start, TProgressRec& pr, const TIOParams& p,
                       int32_t width, int32_t height) {
  TExifTree tree;
  if (!ExifTreeForSave(p, width, height, tree)) return false;
  if (!tree.exif.Empty()) {
    TTiffTagList exif(s, start, pr);
    if (!tree.interop.Empty()) {
      TTiffTagList interop(s, start, pr);
      AddEntries(interop, tree.interop);
      exif.Long(kInteropIfdTag, interop.WriteIfd());
    }
    for (const TExifEntry& e : tree.exif.entries) {
      if (e.tag == kMakerNoteTag && e.sourceOffset != 0 && e.value.size() > 4) {
        // The maker note's own offsets follow it to where it lands.
        exif.Align();
        std::vector<uint8_t> note = e.value;
        RelocateMakerNote(note, tree.bigEndianSource, e.sourceOffset, exif.Here());
        exif.Raw(e.tag, e.type, e.count, note);
      } else {
        exif.Raw(e.tag, e.type, e.count, e.value);
      }
    }
    page.Long(kExifIfdTag, exif.WriteIfd());
  }
  if (!tree.gps.Empty()) {
    TTiffTagList gps(s, start, pr);
    AddEntries(gps, tree.gps);
    page.Long(kGpsIfdTag, gps.WriteIfd());
  }
  for (const TExifEntry& e : tree.main.entries)
    if (!In(kLayoutTags, e.tag) && !page.Has(e.tag)) page.Raw(e.tag, e.type, e.count, e.value);
  return true;
}

void WriteTiffXmpAndIcc(TTiffTagList& page, const TIOParams& p, bool grey, bool colour) {
  if (!p.XmpPacket.empty()) page.Raw(kXmp, 1, static_cast<uint32_t>(p.XmpPacket.size()), p.XmpPacket);
  if ((grey || colour) && IccProfileFits(p.IccProfile, grey))
    page.Raw(kIcc, 7, static_cast<uint32_t>(p.IccProfile.size()), p.IccProfile);
}
