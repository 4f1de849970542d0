// The image data of a non-interlaced PNG (its IDAT chunks), deflated in
// bands of rows on several threads. Each band is filtered and deflated on
// its own, as a raw deflate stream that ends on a byte boundary (a sync
// flush; the last band finishes the stream); the bands, in order, make the
// one zlib stream of the picture, whose Adler-32 is combined from theirs.
// Band heights depend only on the row size, never on the thread count, so
// the file is the same whatever the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "formats/libs/pngfilter.h"

class TPxStream;
struct TProgressRec;

struct TPngImageData {
  int32_t height = 0;
  size_t rowBytes = 0;  // unfiltered bytes of one row
  size_t bpp = 1;       // bytes per complete pixel, 1 for depths below 8
  TPngFilterChoice filter = TPngFilterChoice::None;
  int level = 6;  // zlib compression level 0..9
};

// Fills out with the unfiltered row y (rowBytes bytes). Called on the
// writing thread, for rows in order from the top.
using TPngRowBuilder = std::function<void(int32_t y, uint8_t* out)>;

// Writes the IDAT chunks at the stream position, stepping the progress
// record once per row as its band reaches the stream. Answers false when the abort flag was raised (a
// short write, or memory the decode budget refused) or a deflater failed;
// the chunks written so far stay.
bool WritePngImageData(TPxStream& stream, const TPngImageData& image, const TPngRowBuilder& buildRow,
                       TProgressRec& pr);

// Rows per band for rows of rowBytes bytes.
int32_t PngBandRows(size_t rowBytes);

// Threads used for one picture: 0 (the default) means one per core.
void SetPngWriteThreads(int threads);
