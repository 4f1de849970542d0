#include "formats/tiff/tiffresolution.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/ioparams.h"
#include "core/writeresolution.h"
#include "formats/tiff/tiffdir.h"
#include "formats/tiff/tifftags.h"

namespace {

constexpr uint16_t kXResolution = 282, kYResolution = 283, kResolutionUnit = 296;
constexpr int32_t kNoUnit = 1, kInch = 2, kCentimetre = 3;

// Whether a stated value gives dpi as the readers convert it; any value
// does for an image without a resolution.
bool Agrees(double value, double perInch, int32_t dpi) {
  return value > 0 && (dpi <= 0 || TiffRationalToInt(value * perInch) == dpi);
}

// Whole numbers over 1, as most writers put them; others as EXIF values.
std::vector<uint32_t> Rational(double value) {
  std::vector<uint32_t> pair;
  if (value == std::trunc(value) && value <= 4294967295.0) return {static_cast<uint32_t>(value), 1};
  ExifRational(value, pair);
  return pair;
}

}  // namespace

void PutTiffResolution(TTiffTagList& tags, const TIOParams& p) {
  const int32_t unit = p.ExifResolutionUnit == kCentimetre ? kCentimetre : kInch;
  const double perInch = unit == kCentimetre ? 2.54 : 1.0;
  if (p.ExifResolutionUnit != kNoUnit && Agrees(p.ExifResolutionX, perInch, p.ResolutionX) &&
      Agrees(p.ExifResolutionY, perInch, p.ResolutionY)) {
    tags.Rationals(kXResolution, Rational(p.ExifResolutionX));
    tags.Rationals(kYResolution, Rational(p.ExifResolutionY));
    tags.Short(kResolutionUnit, static_cast<uint32_t>(unit));
    return;
  }
  tags.Rationals(kXResolution, {static_cast<uint32_t>(ResolutionToWrite(p.ResolutionX)), 1});
  tags.Rationals(kYResolution, {static_cast<uint32_t>(ResolutionToWrite(p.ResolutionY)), 1});
  tags.Short(kResolutionUnit, static_cast<uint32_t>(kInch));
}
