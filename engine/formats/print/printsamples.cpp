/*
 * Supplies picture data in the form the print writers need. ForEachPrintRow hands rows to a sink,
 * swapping colour bytes on the way, while WriteJpegSamples has the JPEG encoder write the whole
 * picture. Both report a failure by returning false.
 */
#include "formats/print/printsamples.h"

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "formats/libs/jpegcodec.h"
#include "formats/libs/jpegerror.h"
#include "processing/rowhelpers.h"

TPrintSamples PrintSamplesOf(TPxBitmap& buffer) {
  TPrintSamples s;
  s.Bilevel = buffer.PixelFormat() == px1bit;
  const size_t w = static_cast<size_t>(buffer.Width());
  // Bilevel rows round up to whole bytes: 10 pixels take 2 bytes, against 30 in colour.
  s.RowBytes = s.Bilevel ? (w + 7) / 8 : w * 3;
  return s;
}

bool ForEachPrintRow(TPxBitmap& buffer, TProgressRec& progress,
                     const std::function<bool(const uint8_t*, size_t)>& sink) {
  const TPrintSamples samples = PrintSamplesOf(buffer);
  const int32_t h = buffer.Height();
  std::vector<uint8_t> rgb(samples.Bilevel ? 0 : samples.RowBytes);
  TRowAccessScope readOnly(buffer, pxRowRead);
  progress.Begin(h);
  for (int32_t y = 0; y < h; ++y) {
    if (progress.Aborted()) return false;
    const uint8_t* row = buffer.RowPointer(y);
    if (!samples.Bilevel) {
      for (size_t i = 0; i < samples.RowBytes; i += 3) {
        rgb[i] = row[i + 2];
        rgb[i + 1] = row[i + 1];
        rgb[i + 2] = row[i];
      }
      // The same buffer serves each colour row, so a sink must use or copy the bytes before it
      // returns.
      row = rgb.data();
    }
    if (!sink(row, samples.RowBytes)) return false;
    progress.Step();
  }
  return true;
}

bool WriteJpegSamples(TPxStream& out, TPxBitmap& buffer, const TIOParams& params, bool progressive,
                      TProgressRec& progress) {
  // Starting from a fresh record keeps the source's metadata out of the data; only the settings
  // copied here carry over.
  TIOParams jpeg;
  jpeg.JpegQuality = params.JpegQuality;
  jpeg.JpegDctMethod = params.JpegDctMethod;
  jpeg.JpegOptimalHuffman = params.JpegOptimalHuffman;
  jpeg.JpegSmoothing = params.JpegSmoothing;
  jpeg.JpegProgressive = progressive;
  jpeg.JpegColorSpace = 2;
  try {
    SaveJpegToStream(out, buffer, jpeg, progress);
  } catch (const EPxJpegException& e) {
    // The exception stops here and becomes a failed progress record, which the return value below
    // reads; a user's abort gives false as well.
    progress.Fail(e.what());
  }
  return !progress.Aborted();
}
