// The samples of a picture as printers want them, shared by the PostScript
// and PDF writers: rows (1-bit rows as they are, a set bit being white as in
// DeviceGray; 24-bit rows turned from blue-green-red into red-green-blue),
// which each writer then encodes its own way, or JPEG data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TIOParams;
class TPxBitmap;
class TPxStream;
struct TProgressRec;

// Calls sink(row bytes, count) for every row, top first, reporting progress;
// stops early (false) when the sink or the abort flag says so.
bool ForEachPrintRow(TPxBitmap& buffer, TProgressRec& progress,
                     const std::function<bool(const uint8_t*, size_t)>& sink);

// A colour picture as plain baseline-or-progressive YCbCr JPEG data with the
// record's JPEG quality settings and none of the source's markers: exactly
// what PostScript's and PDF's DCT decoders take without guessing. A JPEG
// failure sets the abort flag with the library's message.
bool WriteJpegSamples(TPxStream& out, TPxBitmap& buffer, const TIOParams& params, bool progressive,
                      TProgressRec& progress);

// The image dictionary's view of the buffer.
struct TPrintSamples {
  bool Bilevel = false;       // 1 bit, one grey component; else 8 bits, RGB
  size_t RowBytes = 0;
};
TPrintSamples PrintSamplesOf(TPxBitmap& buffer);
