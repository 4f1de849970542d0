// 8-bit CIELab as TIFF 6.0 stores it (L* 0..100 as 0..255, a* and b* as
// signed bytes), converted from and to sRGB colour records: IEC 61966-2-1
// transfer curve, sRGB primaries, D65 reference white.
#pragma once

#include <cstdint>

#include "core/pxdefs.h"

#pragma pack(push, 1)
struct TLabRec {
  uint8_t L = 0;
  int8_t a = 0;
  int8_t b = 0;
  friend bool operator==(const TLabRec&, const TLabRec&) = default;
};
#pragma pack(pop)
static_assert(sizeof(TLabRec) == 3);

TLabRec ColorToLab(const TColorRec& color);
TColorRec LabToColor(const TLabRec& lab);
