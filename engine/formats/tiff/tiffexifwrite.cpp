/*
 * Copies the EXIF fields of the parameter record into two tag lists: the EXIF directory and the
 * page's own directory. Small helpers turn doubles into rationals and short strings into inline
 * bytes before they reach a list. The EXIF directory is filled and written first, because the page
 * needs the place where it was written for its pointer tag. The page list is only filled here, so
 * writing it is left to the caller.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "formats/tiff/tiffexif.h"
#include "formats/tiff/tiffresolution.h"
#include "formats/tiff/tifftags.h"

namespace {

// The whole array becomes one entry: ExifRational is run for each value on the same vector, so the
// rationals keep the array's order.
template <size_t N>
void Rationals(TTiffTagList& t, uint16_t tag, const std::array<double, N>& values) {
  std::vector<uint32_t> pairs;
  for (double v : values) ExifRational(v, pairs);
  t.Rationals(tag, pairs);
}

void Rational(TTiffTagList& t, uint16_t tag, double value, bool isSigned = false) {
  std::vector<uint32_t> pairs;
  ExifRational(value, pairs);
  t.Rationals(tag, pairs, isSigned);
}

// A short UNDEFINED value inside its entry (at most 4 bytes); nothing for
// an empty one.
void InlineUndefined(TTiffTagList& t, uint16_t tag, const std::string& text) {
  if (text.empty()) return;
  // The count is taken after the cut, so it matches the bytes stored: "0220" gives 4, and a longer
  // text keeps only its first 4 bytes.
  const std::string v = text.substr(0, 4);
  t.Raw(tag, 7, static_cast<uint32_t>(v.size()), std::vector<uint8_t>(v.begin(), v.end()));
}

// Negative values wrap around, so -1 becomes 4294967295; no range check happens here.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

}  // namespace

void WriteTiffExifBlock(TTiffTagList& page, TTiffTagList& e, const TIOParams& p) {
  Rational(e, 33434, p.ExifExposureTime);
  Rational(e, 33437, p.ExifFNumber);
  e.Short(34850, U(p.ExifExposureProgram));
  e.Shorts(34855, {U(p.ExifIsoSpeedRatings[0]), U(p.ExifIsoSpeedRatings[1])});
  InlineUndefined(e, 36864, p.ExifVersion);
  e.Ascii(36867, p.ExifDateTimeOriginal);
  e.Ascii(36868, p.ExifDateTimeDigitized);
  Rational(e, 37122, p.ExifCompressedBitsPerPixel);
  // APEX values that may be negative are signed rationals.
  Rational(e, 37377, p.ExifShutterSpeedValue, true);
  Rational(e, 37378, p.ExifApertureValue);
  Rational(e, 37379, p.ExifBrightnessValue, true);
  Rational(e, 37380, p.ExifExposureBiasValue, true);
  Rational(e, 37381, p.ExifMaxApertureValue);
  Rational(e, 37382, p.ExifSubjectDistance);
  e.Short(37383, U(p.ExifMeteringMode));
  e.Short(37384, U(p.ExifLightSource));
  e.Short(37385, U(p.ExifFlash));
  Rational(e, 37386, p.ExifFocalLength);
  // UserComment, FileSource and SceneType are UNDEFINED and the pixel
  // dimensions LONG, the types EXIF readers (libtiff among them) insist on.
  const std::string comment = p.ExifUserCommentCode + p.ExifUserComment;
  // The character code goes directly before the text, and the count covers both: an 8-byte code
  // with 5 bytes of text gives 13.
  if (!comment.empty())
    e.Raw(37510, 7, static_cast<uint32_t>(comment.size()), std::vector<uint8_t>(comment.begin(), comment.end()));
  e.Ascii(37520, p.ExifSubsecTime);
  e.Ascii(37521, p.ExifSubsecTimeOriginal);
  e.Ascii(37522, p.ExifSubsecTimeDigitized);
  InlineUndefined(e, 40960, p.ExifFlashPixVersion);
  e.Short(40961, U(p.ExifColorSpace));
  e.Long(40962, U(p.ExifPixelXDimension));
  e.Long(40963, U(p.ExifPixelYDimension));
  e.Ascii(40964, p.ExifRelatedSoundFile);
  Rational(e, 41486, p.ExifFocalPlaneXResolution);
  Rational(e, 41487, p.ExifFocalPlaneYResolution);
  e.Short(41488, U(p.ExifFocalPlaneResolutionUnit));
  Rational(e, 41493, p.ExifExposureIndex);
  e.Short(41495, U(p.ExifSensingMethod));
  e.Raw(41728, 7, 1, {static_cast<uint8_t>(p.ExifFileSource)});
  e.Raw(41729, 7, 1, {static_cast<uint8_t>(p.ExifSceneType)});
  // All EXIF entries must be in the list by now; one added after this call would not be in the
  // directory just written.
  const uint32_t exifAt = e.WriteIfd();

  page.Ascii(270, p.ExifImageDescription);
  PutTiffResolution(page, p);
  page.Short(274, U(p.ExifOrientation));
  page.Ascii(305, p.ExifSoftware);
  page.Ascii(271, p.ExifMake);
  page.Ascii(272, p.ExifModel);
  page.Ascii(306, p.ExifDateTime);
  Rationals(page, 318, p.ExifWhitePoint);
  page.Short(531, U(p.ExifYCbCrPositioning));
  Rationals(page, 319, p.ExifPrimaryChromaticities);
  Rationals(page, 529, p.ExifYCbCrCoefficients);
  Rationals(page, 532, p.ExifReferenceBlackWhite);
  page.Ascii(33432, p.ExifCopyright);
  // The link from the page to its EXIF directory; it needs the offset WriteIfd returned above.
  page.Long(34665, exifAt);
}
