// BMP decoding and encoding of a 24-bit 12-megapixel image (4000 x 3000)
// held in memory; bytes processed are bytes of the BMP file. With
// PXM_BENCH_BMP=<file> the decoder also reads that file from disk
// (bench/bmp_vs_imagemagick.sh uses it for a comparison on equal terms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/raster/bmpcodec.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

// Every value is cut to its low eight bits, so the pattern repeats every 256 pixels: the pixel at
// x = 300, y = 2 gets the bytes 44, 2 and 46 (300 ^ 2 is 302).
void FillPicture(TPxBitmap& b) {
  b.AllocateImage(kWidth, kHeight, px24bgr);
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = b.RowPointer(y);
    for (int32_t x = 0; x < kWidth; ++x) {
      row[3 * x] = static_cast<uint8_t>(x);
      row[3 * x + 1] = static_cast<uint8_t>(y);
      row[3 * x + 2] = static_cast<uint8_t>(x ^ y);
    }
  }
}

// The static is filled on the first call and kept for the rest of the run. BM_BmpDecode24 calls
// this ahead of its loop, so painting and encoding are not part of the decoding time.
const std::vector<uint8_t>& EncodedFile() {
  static const std::vector<uint8_t> file = [] {
    TPxBitmap b;
    FillPicture(b);
    TIOParams p;
    bool aborted = false;
    TProgressRec pr;
    pr.aborted = &aborted;
    TPxMemoryStream s;
    WriteBmp(s, b, p, pr);
    return s.Bytes();
  }();
  return file;
}

// Shared by the memory and the file benchmark. The width check catches a decode that ends without
// the abort flag yet leaves no picture of the expected size; this is why the file from
// PXM_BENCH_BMP must be 4000 pixels wide.
void Decode(TPxStream& s, TPxBitmap& b, benchmark::State& state) {
  TIOParams p;
  bool aborted = false;
  TProgressRec pr;
  pr.aborted = &aborted;
  ReadBmp(s, b, s.Size(), false, false, pr, p);
  if (aborted || b.Width() != kWidth) state.SkipWithError("decoding failed");
}

void BM_BmpDecode24(benchmark::State& state) {
  const std::vector<uint8_t>& file = EncodedFile();
  TPxMemoryStream s(file.data(), file.size());
  TPxBitmap b;
  for (auto _ : state) {
    // One stream serves all iterations, so it has to go back to the start of the file before each
    // decode.
    s.SetPosition(0);
    Decode(s, b, state);
    benchmark::DoNotOptimize(b.RowPointer(0));
  }
  state.SetBytesProcessed(state.iterations() * s.Size());
}
BENCHMARK(BM_BmpDecode24)->Unit(benchmark::kMillisecond);

void BM_BmpEncode24(benchmark::State& state) {
  TPxBitmap b;
  FillPicture(b);
  TIOParams p;
  TPxMemoryStream s;
  for (auto _ : state) {
    // Each encoding overwrites the one before it. Appending instead would make s.Size() grow with
    // the iterations and spoil the byte count taken after the loop.
    s.SetPosition(0);
    bool aborted = false;
    TProgressRec pr;
    pr.aborted = &aborted;
    WriteBmp(s, b, p, pr);
    if (aborted) state.SkipWithError("encoding failed");
  }
  state.SetBytesProcessed(state.iterations() * s.Size());
}
BENCHMARK(BM_BmpEncode24)->Unit(benchmark::kMillisecond);

// Decoding a BMP file named by PXM_BENCH_BMP, opened anew each time.
void BM_BmpDecodeFile(benchmark::State& state) {
  const char* path = std::getenv("PXM_BENCH_BMP");
  if (!path) {
    state.SkipWithError("set PXM_BENCH_BMP to a 24-bit 4000 x 3000 BMP file");
    return;
  }
  TPxBitmap b;
  int64_t bytes = 0;
  for (auto _ : state) {
    TPxFileStream f;
    if (!f.Open(path, TPxFileStream::fmOpenRead)) {
      state.SkipWithError("cannot open PXM_BENCH_BMP");
      return;
    }
    // Kept outside the loop because f is gone when the iteration ends, while the total is worked
    // out afterwards.
    bytes = f.Size();
    Decode(f, b, state);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_BmpDecodeFile)->Unit(benchmark::kMillisecond);

}  // namespace
