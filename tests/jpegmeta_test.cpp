// JPEG metadata markers: ICC chunks joined by their sequence numbers, and
// on save each block replacing the marker of its own signature wherever it
// stands, with no second JFIF header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "formats/meta/jpegmeta.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Sig(const std::string& signature, const std::string& body) {
  Bytes b(signature.begin(), signature.end());
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// The explicit length of 12 keeps the zero byte that ends the signature, which a plain literal
// would lose. The sequence number and chunk count follow as one byte each, so the body starts at
// byte 14.
Bytes IccChunk(uint8_t seq, uint8_t count, const std::string& body) {
  Bytes b = Sig(std::string("ICC_PROFILE\0", 12), "");
  b.push_back(seq);
  b.push_back(count);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

void Add(TIOParams& p, uint8_t code, const Bytes& data) { p.JpegMarkers.Append(code, data.data(), data.size()); }

std::string Payload(const TIOParams& p, int i) {
  return std::string(p.JpegMarkers.MarkerData(i), p.JpegMarkers.MarkerData(i) + p.JpegMarkers.MarkerLength(i));
}

// pr points at this object's own members, so the recorder must outlive the call that uses it, and
// a copy would still report into the original.
struct TRecorder {
  bool aborted = false;
  std::string message, warning;
  TProgressRec pr;
  TRecorder() {
    pr.aborted = &aborted;
    pr.message = &message;
    pr.warning = &warning;
  }
};

TEST(JpegMetadata, JoinsIccChunksBySequenceNumberAndRefusesAnIncompleteSet) {
  TIOParams p;
  // Added in reverse, so joining in list order would give "secondfirst-".
  Add(p, 0xE2, IccChunk(2, 2, "second"));
  Add(p, 0xE2, IccChunk(1, 2, "first-"));
  TRecorder r;
  ReadJpegMetadata(p, r.pr);
  EXPECT_EQ(std::string(p.IccProfile.begin(), p.IccProfile.end()), "first-second");
  EXPECT_EQ(r.warning, "");

  TIOParams missing;
  // Chunk 2 of 3 is absent. The profile must stay empty rather than become "ac", and the load only
  // warns without aborting.
  Add(missing, 0xE2, IccChunk(1, 3, "a"));
  Add(missing, 0xE2, IccChunk(3, 3, "c"));
  TRecorder r2;
  ReadJpegMetadata(missing, r2.pr);
  EXPECT_TRUE(missing.IccProfile.empty());
  EXPECT_NE(r2.warning.find("ICC profile"), std::string::npos) << r2.warning;
  EXPECT_FALSE(r2.aborted);
}

TEST(JpegMetadata, SaveReplacesEachBlockByItsSignatureWhereverItStands) {
  TIOParams p;
  // 28 characters plus the terminating zero byte.
  const std::string xmpSig("http://ns.adobe.com/xap/1.0/\0", 29);
  Add(p, 0xE1, Sig(xmpSig, "<old xmp/>"));
  Add(p, 0xE0, Sig(std::string("JFIF\0", 5), "\x01\x01"));
  Add(p, 0xE1, Sig(std::string("Exif\0\0", 6), "not a TIFF structure"));
  Add(p, 0xFE, Sig("", "a comment"));
  p.ExifBlock = {'M', 'M'};  // does not parse: carried as it is
  const std::string newXmp = "<x:xmpmeta/>";
  p.XmpPacket.assign(newXmp.begin(), newXmp.end());
  TRecorder r;
  PutJpegMetadata(p, 64, 48, r.pr);
  // Four markers went in and the JFIF one is gone. The rest keep their order, XMP still ahead of
  // Exif.
  ASSERT_EQ(p.JpegMarkers.Count(), 3);
  EXPECT_EQ(Payload(p, 0), xmpSig + newXmp);
  // Six signature bytes plus the two of ExifBlock make 8.
  EXPECT_EQ(Payload(p, 1), std::string("Exif\0\0MM", 8));
  EXPECT_EQ(Payload(p, 2), "a comment");

  // Blocks the record no longer holds take their markers with them.
  p.ExifBlock.clear();
  p.XmpPacket.clear();
  // Runs on the list the first save left, so just the comment marker, which belongs to neither
  // block, survives.
  PutJpegMetadata(p, 64, 48, r.pr);
  ASSERT_EQ(p.JpegMarkers.Count(), 1);
  EXPECT_EQ(p.JpegMarkers.MarkerCode(0), 0xFE);
}

}  // namespace
