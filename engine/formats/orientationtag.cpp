#include "formats/orientationtag.h"

#include <utility>

#include "core/ioparams.h"
#include "processing/orient.h"

namespace {

bool Valid(int32_t orientation) { return orientation >= 1 && orientation <= 8; }

}  // namespace

int32_t LoadedOrientation(const TIOParams& p) {
  if (Valid(p.ExifOrientation)) return p.ExifOrientation;
  if (Valid(p.TiffOrientation)) return p.TiffOrientation;
  return 1;
}

bool SaveKeepsOrientation(int32_t fileFormat, const TIOParams& p) {
  switch (fileFormat) {
    case ffTiff: return true;
    case ffJpeg: return p.ExifPresent;
    default: return false;
  }
}

bool ApplyOrientation(TPxBitmap& buffer, TIOParams& p, TProgressRec& progress) {
  const int32_t orientation = LoadedOrientation(p);
  if (orientation == 1) return true;
  if (!OrientImage(buffer, orientation, progress)) return false;
  p.SetOrientation(1);
  if (OrientationSwapsSides(orientation)) {
    std::swap(p.ImageWidth, p.ImageHeight);
    std::swap(p.ExifPixelXDimension, p.ExifPixelYDimension);
  }
  return true;
}
