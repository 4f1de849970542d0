// TIFF pages whose samples libtiff decodes but its RGBA interface will not
// turn into colours: bit depths other than 1, 2, 4, 8 and 16, 32- and
// 64-bit integers, floating point, 16-bit CMYK and palettes. libtiff
// decompresses each strip or tile (every compression, predictor and fill
// order it knows); the samples are scaled to 8 bits here.
#pragma once

#include <memory>
#include <string>

#include <tiffio.h>

#include "core/imagelimits.h"

class TPxBitmap;
class TPxMask;
struct TProgressRec;

// Reads the current directory of tif into buffer (allocated here through
// AllocateChecked with claim) and, unless noAlpha, its alpha into mask.
// Integers are scaled from their full range (signed ones from the most
// negative value up), floating-point samples from 0..1; WhiteIsZero grey
// is inverted, CMYK turned into colours at full precision. A layout it
// does not know either fails with refusal. libError holds the first error libtiff
// reported while decoding. Answers the mask filled, or null.
TPxMask* ReadTiffSamplesWithLibtiff(TIFF* tif, TPxBitmap& buffer, const TPxImageClaim& claim, bool noAlpha,
                                    std::unique_ptr<TPxMask>& mask, TProgressRec& pr, const std::string& refusal,
                                    const std::string& libError);
