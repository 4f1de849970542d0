#include "formats/raster/icopng.h"

#include <cstring>

#include "core/progress.h"

bool IsIconPng(const uint8_t* first8) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return std::memcmp(first8, kSignature, sizeof kSignature) == 0;
}

// The engine has no PNG reader yet: such images are refused by name.
void ReadIconPng(TPxStream&, int64_t, TPxBitmap&, TIOParams&, bool, std::unique_ptr<TPxMask>&, bool,
                 TProgressRec& pr) {
  pr.Fail("Icon images stored as PNG are not supported yet");
}
