/*
 * Turns a format number into a row of a constant table, whose function pointers lead to small
 * adapters that unpack a call record into the codec's own arguments. Only BMP has adapters here.
 */
#include "core/iocodecs.h"

#include "formats/raster/bmpcodec.h"

namespace {

// Leaves c.mask untouched, so a BMP load hands back no transparency through it.
void LoadBmp(TIOLoadCall& c) {
  ReadBmp(c.stream, c.buffer, c.dataSize, false, c.paramsOnly, c.progress, c.params);
}
void SaveBmp(TIOSaveCall& c) { WriteBmp(c.stream, c.buffer, c.params, c.progress); }

// Rows are matched by number, not position; numbers must stay unique, since the first match wins.
const TIOCodec kCodecs[] = {
    {1, "TIFF", nullptr, nullptr, "TIFF"},
    {2, "GIF", nullptr, nullptr, nullptr},
    {3, "JPEG", nullptr, nullptr, "JFIF"},
    {4, "PCX", nullptr, nullptr, "PCX2"},
    {5, "BMP", LoadBmp, SaveBmp, nullptr},
    {6, "Icon", nullptr, nullptr, nullptr},
    {7, "Cursor", nullptr, nullptr, nullptr},
    {8, "PNG", nullptr, nullptr, nullptr},
    {9, "Windows metafile", nullptr, nullptr, nullptr},
    {10, "Enhanced metafile", nullptr, nullptr, nullptr},
    {11, "Targa", nullptr, nullptr, nullptr},
    {12, "PNM", nullptr, nullptr, nullptr},
    {13, "JPEG 2000", nullptr, nullptr, nullptr},
    {14, "JPEG 2000 codestream", nullptr, nullptr, nullptr},
    {15, "AVI", nullptr, nullptr, nullptr},
    {16, "WBMP", nullptr, nullptr, nullptr},
    {17, "PostScript", nullptr, nullptr, nullptr},
    {18, "PDF", nullptr, nullptr, nullptr},
};

}  // namespace

// A found row may still lack functions: 8 gives the PNG row with null load and save, 19 gives
// null.
const TIOCodec* FindIOCodec(int32_t format) {
  for (const TIOCodec& c : kCodecs)
    if (c.format == format) return &c;
  return nullptr;
}
