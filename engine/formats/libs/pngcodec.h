// PNG reading through libpng: the stream callbacks, the transformations that
// deliver blue-green-red rows, the palette, pHYs and bKGD fields, and the
// alpha mask.
#pragma once

#include <cstdint>
#include <memory>

class TPxStream;
class TPxBitmap;
class TPxMask;
class TIOParams;
struct TProgressRec;

// True when the stream at its position starts with 0x89 'P' 'N' 'G'; the
// position is left unchanged.
bool IsPngStream(TPxStream& stream);

// Reads one PNG image from the stream position.
//
// 1-bit files whose colours are black and white (grey files, and palettes of
// black and white in either order) load as px1bit; every other file loads as
// px24bgr with 16-bit samples cut to their high byte and palettes expanded.
// A file with an alpha channel or a tRNS chunk hands its transparency back in
// mask (8 bits, 255 opaque; IsFull when nothing is transparent); a file
// without any leaves mask empty.
//
// With reportBackground the file's bKGD colour goes to PngBackgroundColor and
// no mask is made (the dispatcher's parameter probe). With paramsOnly only
// the parameter record is filled.
//
// A damaged, truncated or oversized file fails the progress record with
// libpng's reason; the rows decoded before the fault stay in the buffer. A
// file whose every row was read but that libpng repaired (a damaged
// ancillary chunk dropped) or that ends after its image data loads with a
// warning (TProgressRec::Warn). libpng's memory is charged to the decode
// budget, and ancillary chunks other than tRNS, bKGD and pHYs are skipped
// unread.
void LoadPngFromStream(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, bool reportBackground,
                       std::unique_ptr<TPxMask>& mask, bool paramsOnly, TProgressRec& progress);
