#include "formats/raster/icopng.h"

#include <cstring>

#include "core/pxmask.h"
#include "formats/libs/pngcodec.h"

bool IsIconPng(const uint8_t* first8) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return std::memcmp(first8, kSignature, sizeof kSignature) == 0;
}

// The PNG reader takes the image from the stream position; its alpha (or
// tRNS transparency) becomes the icon's mask.
void ReadIconPng(TPxStream& stream, int64_t, TPxBitmap& buffer, TIOParams& params, bool noMask,
                 std::unique_ptr<TPxMask>& mask, bool paramsOnly, TProgressRec& pr) {
  std::unique_ptr<TPxMask> unused;
  LoadPngFromStream(stream, buffer, params, false, noMask ? unused : mask, paramsOnly, pr);
}
