// The metadata chunks of a PNG file: eXIf (the EXIF block), iTXt
// "XML:com.adobe.xmp" (the XMP packet) and iCCP (the ICC profile).
#pragma once

#include <png.h>

#include <cstdint>

class TIOParams;

// Takes the blocks libpng has read so far into the record; a block the
// record already holds stays.
void ReadPngMetadata(png_structp png, png_infop info, TIOParams& p);

// Hands the record's blocks to libpng before the header chunks are
// written; the ICC profile only when it fits the colour type (grey or not)
// and libpng accepts it.
void PutPngMetadata(png_structp png, png_infop info, const TIOParams& p, int32_t width, int32_t height, bool grey);
