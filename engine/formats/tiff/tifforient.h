// Turning a decoded TIFF page to the visual orientation its Orientation
// tag (2..8) describes, together with its alpha mask.
#pragma once

#include <cstdint>

class TPxBitmap;
class TPxMask;
struct TProgressRec;

// Rotates or mirrors the buffer (and the mask, when given,
// which must have the buffer's size). Orientation 1 or unknown values do
// nothing.
void OrientTiffPage(TPxBitmap& buffer, TPxMask* mask, int32_t orientation, TProgressRec& progress);
