// PNG writing through libpng: colour type and depth from the parameter
// record, palettes from the quantizer, alpha from an 8-bit mask, pHYs and
// bKGD, interlace, the row filter and the deflate level.
#pragma once

#include "core/pxerror.h"

class TPxStream;
class TPxBitmap;
class TPxMask;
class TIOParams;
struct TProgressRec;

// Raised when libpng cannot create or write the file; the message is always
// "Error on creating PNG".
class EPxPngException : public EPxError {
 public:
  EPxPngException() : EPxError("Error on creating PNG") {}
};

// Writes the buffer (px24bgr or px1bit; others through a 24-bit copy) at the
// stream position.
// - SampleBits 1: 1-bit grey. A picture of exactly two colours keeps its
//   darker one as black; any other goes through the bilevel conversion.
// - SampleCount 1 otherwise: 8-bit grey (16-bit with SampleBits 16) when the
//   picture is grey, else an 8-bit palette of up to 256 quantized colours.
// - Any other SampleCount: 8-bit RGB.
// A mask whose IsFull is clear adds alpha: RGB becomes RGB+alpha; a palette
// keeps at most min(2^SampleBits, 255) colours from entry 1 on, and entry 0,
// the background colour, is the one transparent entry for every pixel whose
// mask value is below 255.
// pHYs comes from the resolution, bKGD from PngBackgroundColor, Adam7 from
// PngInterlaced, the row filter from PngFilter (0 none, 1 sub, 2 Paeth;
// other values the per-row choice, none for palettes and 1-bit) and the
// deflate level from PngCompression. Without Adam7 the image data is
// deflated in bands on several threads (pngidat.h); with it, by libpng. A
// short write raises the abort flag and stops after the current band (or
// row); a libpng error throws EPxPngException.
void SavePngToStream(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, const TPxMask* mask,
                     TProgressRec& progress);
