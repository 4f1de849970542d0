/*
 * Moves EXIF, XMP, ICC and IPTC between the parameter record and its list of JPEG markers. Reading
 * classifies each marker by code and signature and fills the record. Saving first updates IPTC and
 * hand-set EXIF in the list itself, then prepares the new blocks and rebuilds the whole list,
 * keeping unrelated markers in their order. Both directions rely on KindOf, so a marker written
 * here is recognised when it is read again.
 */
#include "formats/meta/jpegmeta.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "formats/jpegexif.h"
#include "formats/meta/metacarry.h"

namespace {

constexpr uint8_t kApp0 = 0xE0, kApp1 = 0xE1, kApp2 = 0xE2, kApp13 = 0xED;
// The 16-bit length field reaches 65535 and includes its own 2 bytes.
constexpr size_t kMaxPayload = 65533;  // a marker's length field counts itself
// The explicit lengths keep the zero bytes that belong to the signatures; without them the strings
// would stop at the first zero.
const std::string kExifSig("Exif\0\0", 6);
const std::string kXmpSig("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string kIccSig("ICC_PROFILE\0", 12);
const std::string kJfifSig("JFIF\0", 5);
const std::string kPhotoshopSig("Photoshop 3.0\0", 14);
constexpr size_t kIccChunkHeader = 14;  // signature, sequence number, chunk count

enum class TKind { Other, Jfif, Exif, Xmp, Icc, Iptc };

bool Starts(const TPxMarkerList& m, int i, const std::string& sig) {
  // The length is tested first so that the comparison stays inside the payload.
  return m.MarkerLength(i) >= sig.size() && std::memcmp(m.MarkerData(i), sig.data(), sig.size()) == 0;
}

TKind KindOf(const TPxMarkerList& m, int i) {
  switch (m.MarkerCode(i)) {
    case kApp0: return Starts(m, i, kJfifSig) ? TKind::Jfif : TKind::Other;
    case kApp1: return Starts(m, i, kExifSig) ? TKind::Exif : Starts(m, i, kXmpSig) ? TKind::Xmp : TKind::Other;
    // More than 14 bytes means that the sequence and count bytes exist and at least one profile
    // byte follows.
    case kApp2: return Starts(m, i, kIccSig) && m.MarkerLength(i) > kIccChunkHeader ? TKind::Icc : TKind::Other;
    case kApp13: return Starts(m, i, kPhotoshopSig) ? TKind::Iptc : TKind::Other;
    default: return TKind::Other;
  }
}

// The profile's chunks in sequence order; empty with a reason when they do
// not make one whole profile.
std::vector<uint8_t> JoinIccChunks(const TPxMarkerList& m, std::string& why) {
  std::vector<int> bySeq;
  int count = -1;
  uint64_t total = 0;
  for (int i = 0; i < m.Count(); ++i) {
    if (KindOf(m, i) != TKind::Icc) continue;
    const uint8_t seq = m.MarkerData(i)[12], n = m.MarkerData(i)[13];
    // The first chunk fixes the expected count, and the others must agree with it.
    if (count < 0) {
      count = n;
      bySeq.assign(n, -1);
    }
    // With a count of 3, this rejects number 0, number 4 and a second number 2. The range tests
    // must precede the lookup, which would otherwise index outside bySeq.
    if (n != count || seq == 0 || seq > n || bySeq[seq - 1] >= 0) {
      why = "its chunks are numbered inconsistently";
      return {};
    }
    bySeq[seq - 1] = i;
    total += m.MarkerLength(i) - kIccChunkHeader;
  }
  // No ICC marker at all: why stays empty, so the caller gives no warning.
  if (count <= 0) return {};
  for (int i : bySeq) {
    if (i < 0) {
      why = "chunks of it are missing";
      return {};
    }
  }
  std::vector<uint8_t> profile;
  profile.reserve(static_cast<size_t>(total));
  // Follows the sequence numbers, not the file order, and drops the 14-byte head of each chunk.
  for (int i : bySeq) profile.insert(profile.end(), m.MarkerData(i) + kIccChunkHeader, m.MarkerData(i) + m.MarkerLength(i));
  return profile;
}

std::vector<uint8_t> WithSignature(const std::string& sig, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out(sig.begin(), sig.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// APP13 from the IPTC records when they were changed, or when the record
// holds some the markers do not (they came from another format).
void PutIptc(TIOParams& p) {
  int app13 = -1;
  for (int i = 0; i < p.JpegMarkers.Count() && app13 < 0; ++i)
    if (KindOf(p.JpegMarkers, i) == TKind::Iptc) app13 = i;
  // Unchanged records leave an existing APP13 marker byte for byte as it was.
  if (!p.IptcInfo.IptcChanged && (app13 >= 0 || p.IptcInfo.Count() == 0)) return;
  const std::vector<uint8_t> block = p.IptcInfo.BlockToWrite(true);
  if (block.empty()) {
    p.JpegMarkers.Delete(app13);
  } else if (app13 >= 0) {
    p.JpegMarkers.Replace(app13, kApp13, block.size(), block.data());
  } else {
    p.JpegMarkers.Append(kApp13, block.data(), block.size());
  }
}

struct TNewMarker {
  uint8_t code;
  std::vector<uint8_t> data;
};

}  // namespace

void ReadJpegMetadata(TIOParams& p, TProgressRec& pr) {
  const TPxMarkerList& m = p.JpegMarkers;
  // The first marker of each kind wins; later ones are ignored.
  bool exif = false, xmp = false, iptc = false;
  for (int i = 0; i < m.Count(); ++i) {
    const TKind kind = KindOf(m, i);
    const uint8_t* d = m.MarkerData(i);
    const size_t n = m.MarkerLength(i);
    if (kind == TKind::Exif && !exif) {
      exif = true;
      p.ExifBlock.assign(d + kExifSig.size(), d + n);
    } else if (kind == TKind::Xmp && !xmp) {
      xmp = true;
      p.XmpPacket.assign(d + kXmpSig.size(), d + n);
    } else if (kind == TKind::Iptc && !iptc) {
      iptc = true;
      p.IptcInfo.DecodeIptc(d, n);
    }
  }
  std::string why;
  // Assigned even when the result is empty, so a profile from an earlier read does not linger in
  // the record.
  p.IccProfile = JoinIccChunks(m, why);
  if (!why.empty()) pr.Warn("The ICC profile of the JPEG file is left out: " + why);
}

void PutJpegMetadata(TIOParams& p, int32_t width, int32_t height, TProgressRec& pr) {
  // Edits the marker list directly, so it must run before the rebuild below, which copies APP13 as
  // it then stands.
  PutIptc(p);
  if (p.ExifBlock.empty()) PutJpegExif(p);  // EXIF fields set by hand, without a block

  std::vector<TNewMarker> exif, xmp, icc;
  if (!p.ExifBlock.empty()) {
    std::vector<uint8_t> block = ExifBlockForSave(p, width, height);
    if (block.empty()) block = p.ExifBlock;  // carried as it came when it does not parse
    // The signature shares the payload, which leaves 65527 bytes for the EXIF block itself.
    if (block.size() + kExifSig.size() <= kMaxPayload) exif.push_back({kApp1, WithSignature(kExifSig, block)});
    else pr.Warn("The EXIF block is too large for a JPEG marker and is left out");
  }
  if (!p.XmpPacket.empty()) {
    if (p.XmpPacket.size() + kXmpSig.size() <= kMaxPayload) xmp.push_back({kApp1, WithSignature(kXmpSig, p.XmpPacket)});
    else pr.Warn("The XMP packet is too large for a JPEG marker and is left out");
  }
  // The profile must describe the colour space the encoder writes.
  const bool cmyk = p.JpegColorSpace == 3 || p.JpegColorSpace == 4;
  const bool iccFits = cmyk ? IccProfileIs(p.IccProfile, "CMYK") : IccProfileFits(p.IccProfile, p.JpegColorSpace == 1);
  if (iccFits) {
    constexpr size_t kChunk = kMaxPayload - kIccChunkHeader;
    // Rounds up: each chunk holds 65533 - 14 = 65519 bytes, so a 100000-byte profile takes two, of
    // 65519 and 34481 bytes.
    const size_t chunks = (p.IccProfile.size() + kChunk - 1) / kChunk;
    // The chunk number and the count are one byte each, which limits a profile to 255 chunks.
    if (chunks > 255) {
      pr.Warn("The ICC profile is too large for JPEG markers and is left out");
    } else {
      for (size_t c = 0; c < chunks; ++c) {
        std::vector<uint8_t> d(kIccSig.begin(), kIccSig.end());
        // Numbering starts at 1, as JoinIccChunks requires.
        d.push_back(static_cast<uint8_t>(c + 1));
        d.push_back(static_cast<uint8_t>(chunks));
        const size_t from = c * kChunk, to = std::min(p.IccProfile.size(), from + kChunk);
        d.insert(d.end(), p.IccProfile.begin() + from, p.IccProfile.begin() + to);
        icc.push_back({kApp2, std::move(d)});
      }
    }
  }
  // The rebuild replaces EXIF markers by what the exif list holds, so without this copy the marker
  // made from the fields would be dropped.
  if (p.ExifBlock.empty() && p.ExifPresent) {
    // PutJpegExif has placed the marker built from the fields: keep it.
    for (int i = 0; i < p.JpegMarkers.Count() && exif.empty(); ++i)
      if (KindOf(p.JpegMarkers, i) == TKind::Exif)
        exif.push_back({kApp1, std::vector<uint8_t>(p.JpegMarkers.MarkerData(i), p.JpegMarkers.MarkerData(i) + p.JpegMarkers.MarkerLength(i))});
  }

  // Each block goes where the first marker of its kind stood.
  std::vector<TNewMarker> out;
  bool exifDone = false, xmpDone = false, iccDone = false;
  // The first marker of a kind is replaced by all the new blocks, and later ones of that kind
  // vanish. With no new blocks the old markers are removed, and the flag is still set.
  const auto place = [&out](std::vector<TNewMarker>& blocks, bool& done) {
    if (!done) out.insert(out.end(), blocks.begin(), blocks.end());
    done = true;
  };
  const TPxMarkerList& m = p.JpegMarkers;
  for (int i = 0; i < m.Count(); ++i) {
    switch (KindOf(m, i)) {
      case TKind::Jfif: break;  // the encoder writes its own
      case TKind::Exif: place(exif, exifDone); break;
      case TKind::Xmp: place(xmp, xmpDone); break;
      case TKind::Icc: place(icc, iccDone); break;
      // IPTC and unrecognised markers are copied unchanged, in their old order.
      default: out.push_back({m.MarkerCode(i), std::vector<uint8_t>(m.MarkerData(i), m.MarkerData(i) + m.MarkerLength(i))});
    }
  }
  // Blocks whose kind had no marker before go ahead of all the others, in the order EXIF, XMP,
  // ICC.
  std::vector<TNewMarker> front;
  if (!exifDone) front.insert(front.end(), exif.begin(), exif.end());
  if (!xmpDone) front.insert(front.end(), xmp.begin(), xmp.end());
  if (!iccDone) front.insert(front.end(), icc.begin(), icc.end());
  out.insert(out.begin(), front.begin(), front.end());

  // Built apart and assigned last, because m refers to the very list that is being replaced.
  TPxMarkerList rebuilt;
  for (const TNewMarker& n : out) rebuilt.Append(n.code, n.data.data(), n.data.size());
  p.JpegMarkers = rebuilt;
}
