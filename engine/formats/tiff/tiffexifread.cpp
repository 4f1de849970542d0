/*
 * Copies tag values into the image's parameter record from two directories: the page's own and the
 * EXIF IFD it may point to. The first reader works on a directory already loaded, the second loads
 * its own from an offset. Both lean on the getters' defaults, so a missing tag overwrites an
 * earlier value with 0, an empty text or a stated default instead of leaving it.
 */
#include <string>

#include "core/ioparams.h"
#include "formats/tiff/tiffdir.h"
#include "formats/tiff/tiffexif.h"

void ReadTiffExifMainTags(const TTiffDir& d, TIOParams& p) {
  p.ExifImageDescription = d.Ascii(270);
  p.ExifMake = d.Ascii(271);
  p.ExifModel = d.Ascii(272);
  // The defaults are those of the TIFF standard: orientation 1 is upright, and resolution unit 2
  // means inches.
  p.SetOrientation(static_cast<int32_t>(d.Value(274, 1)));
  p.ExifResolutionUnit = static_cast<int32_t>(d.Value(296, 2));
  p.ExifSoftware = d.Ascii(305);
  p.ExifDateTime = d.Ascii(306);
  for (int i = 0; i < 2; ++i) p.ExifWhitePoint[i] = d.Rational(318, i);
  for (int i = 0; i < 6; ++i) p.ExifPrimaryChromaticities[i] = d.Rational(319, i);
  for (int i = 0; i < 3; ++i) p.ExifYCbCrCoefficients[i] = d.Rational(529, i);
  p.ExifYCbCrPositioning = static_cast<int32_t>(d.Value(531, 0));
  for (int i = 0; i < 6; ++i) p.ExifReferenceBlackWhite[i] = d.Rational(532, i);
  p.ExifCopyright = d.Ascii(33432);
}

namespace {

// The bytes of a short UNDEFINED value held inside its entry (ExifVersion,
// FlashpixVersion).
std::string InlineBytes(const TTiffDir& d, uint16_t tag) {
  const TTiffEntry* e = d.Find(tag);
  // With more than 4 bytes the field would hold an offset, not the text.
  if (!e || e->count > 4) return {};
  return std::string(reinterpret_cast<const char*>(e->field), e->count);
}

int32_t Int(const TTiffDir& d, uint16_t tag) { return static_cast<int32_t>(d.Value(tag, 0)); }

}  // namespace

void ReadTiffExifIfd(TTiffFile& f, uint32_t offset, TIOParams& p) {
  if (offset == 0) return;
  TTiffDir d(f);
  // A zero offset or a failed load returns before anything is written, so the record keeps its
  // earlier EXIF values.
  if (!d.Load(offset)) return;
  p.ExifPresent = true;
  p.ExifExposureTime = d.Rational(33434);
  p.ExifFNumber = d.Rational(33437);
  p.ExifExposureProgram = Int(d, 34850);
  // Element also reads arrays stored outside the entry; a missing second rating gives 0.
  p.ExifIsoSpeedRatings[0] = static_cast<int32_t>(d.Element(34855, 0, 0));
  p.ExifIsoSpeedRatings[1] = static_cast<int32_t>(d.Element(34855, 1, 0));
  p.ExifVersion = InlineBytes(d, 36864);
  p.ExifDateTimeOriginal = d.Ascii(36867);
  p.ExifDateTimeDigitized = d.Ascii(36868);
  p.ExifCompressedBitsPerPixel = d.Rational(37122);
  p.ExifShutterSpeedValue = d.Rational(37377);
  p.ExifApertureValue = d.Rational(37378);
  p.ExifBrightnessValue = d.Rational(37379);
  p.ExifExposureBiasValue = d.Rational(37380);
  p.ExifMaxApertureValue = d.Rational(37381);
  p.ExifSubjectDistance = d.Rational(37382);
  p.ExifMeteringMode = Int(d, 37383);
  p.ExifLightSource = Int(d, 37384);
  p.ExifFlash = Int(d, 37385);
  p.ExifFocalLength = d.Rational(37386);
  std::vector<uint8_t> comment;
  // Raw rather than Ascii, since the 8-byte character code in front may contain zeros that would
  // cut the text short. A value of 13 bytes gives the code and 5 bytes of comment, which then ends
  // at its first zero.
  if (d.Raw(37510, comment) && !comment.empty()) {
    std::string text(comment.begin(), comment.end());
    p.ExifUserCommentCode = text.substr(0, 8);
    p.ExifUserComment = text.size() > 8 ? text.substr(8) : std::string();
    const size_t zero = p.ExifUserComment.find('\0');
    if (zero != std::string::npos) p.ExifUserComment.resize(zero);
  } else {
    p.ExifUserCommentCode.clear();
    p.ExifUserComment.clear();
  }
  p.ExifSubsecTime = d.Ascii(37520);
  p.ExifSubsecTimeOriginal = d.Ascii(37521);
  p.ExifSubsecTimeDigitized = d.Ascii(37522);
  p.ExifFlashPixVersion = InlineBytes(d, 40960);
  p.ExifColorSpace = Int(d, 40961);
  p.ExifPixelXDimension = Int(d, 40962);
  p.ExifPixelYDimension = Int(d, 40963);
  p.ExifRelatedSoundFile = d.Ascii(40964);
  p.ExifFocalPlaneXResolution = d.Rational(41486);
  p.ExifFocalPlaneYResolution = d.Rational(41487);
  p.ExifFocalPlaneResolutionUnit = Int(d, 41488);
  p.ExifExposureIndex = d.Rational(41493);
  p.ExifSensingMethod = Int(d, 41495);
  // These two are normally UNDEFINED bytes, for which Value answers the first byte of the field.
  p.ExifFileSource = Int(d, 41728);
  p.ExifSceneType = Int(d, 41729);
}
