// PNG decoding and encoding through the engine, buffer rows included. The
// picture is PXM_BENCH_PNG=<file> when set (bench/png_vs_others.sh hands it
// a 12-megapixel photograph), else a synthetic 4000 x 3000 picture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/libs/pngcodec.h"
#include "formats/libs/pngwrite.h"

namespace {

// Times PNG decoding and encoding through LoadPngFromStream and SavePngToStream on one shared
// source picture. SourceFile builds the encoded bytes on its first call and keeps them in a
// static, so painting or reading the source happens outside the timed loops. The decode benchmark
// opens the file named by the variable again in each iteration, or wraps the cached bytes when
// there is none. The encode benchmark decodes once before its loop and then writes the same bitmap
// over and over into one memory stream.
const std::vector<uint8_t>& SourceFile() {
  static const std::vector<uint8_t> file = [] {
    std::vector<uint8_t> bytes;
    if (const char* path = std::getenv("PXM_BENCH_PNG"); path && ReadWholeFile(path, bytes)) return bytes;
    TPxBitmap b;
    b.SetLocation(pxInMemory);
    b.AllocateImage(4000, 3000, px24bgr);
    for (int32_t y = 0; y < 3000; ++y) {
      uint8_t* row = b.RowPointer(y);
      for (int32_t x = 0; x < 4000; ++x) {
        row[3 * x] = static_cast<uint8_t>(x);
        row[3 * x + 1] = static_cast<uint8_t>(y);
        // The casts keep the low 8 bits, so the channels wrap: at x = 300, y = 200 they are 44,
        // 200 and 60000 >> 8 = 234.
        row[3 * x + 2] = static_cast<uint8_t>((x * y) >> 8);
      }
    }
    TIOParams p;
    bool aborted = false;
    TProgressRec pr;
    pr.aborted = &aborted;
    TPxMemoryStream s;
    SavePngToStream(s, b, p, nullptr, pr);
    return s.Bytes();
  }();
  return file;
}

// The load reports failure through the flag that pr points to, so each call has its own flag and
// returns its inverse.
bool Decode(TPxStream& s, TPxBitmap& b, std::unique_ptr<TPxMask>& mask) {
  TIOParams p;
  bool aborted = false;
  TProgressRec pr;
  pr.aborted = &aborted;
  LoadPngFromStream(s, b, p, false, mask, false, pr);
  return !aborted;
}

void BM_PngDecodeFile(benchmark::State& state) {
  const char* path = std::getenv("PXM_BENCH_PNG");
  const std::vector<uint8_t>& file = SourceFile();
  TPxBitmap b;
  b.SetLocation(pxInMemory);
  std::unique_ptr<TPxMask> mask;
  for (auto _ : state) {
    bool ok;
    if (path) {
      TPxFileStream f;
      f.Open(path, TPxFileStream::fmOpenRead);
      ok = Decode(f, b, mask);
    } else {
      TPxMemoryStream s(file.data(), file.size());
      ok = Decode(s, b, mask);
    }
    if (!ok) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(b.RowPointer(0));
  }
  // The size is read after the loop because decoding is what fills b. A 4000 x 3000 picture adds
  // 12 per iteration, and kIsRate divides the sum by the elapsed time.
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(b.Width()) * b.Height() * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PngDecodeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Encodes the decoded picture as 8-bit RGB at deflate level 5; the argument
// is PngFilter (0 none, the engine's default and libvips' default; 2 Paeth
// as the converter writes; 5 the writer's per-row choice).
void BM_PngEncodeLevel5(benchmark::State& state) {
  const std::vector<uint8_t>& file = SourceFile();
  TPxMemoryStream in(file.data(), file.size());
  TPxBitmap b;
  b.SetLocation(pxInMemory);
  std::unique_ptr<TPxMask> mask;
  Decode(in, b, mask);
  TIOParams p;
  p.SampleCount = 3;
  p.PngCompression = 5;
  p.PngFilter = static_cast<uint8_t>(state.range(0));
  TPxMemoryStream out;
  for (auto _ : state) {
    // Each pass starts from an empty stream, so the size reported after the loop is that of one
    // encoded file.
    out.Clear();
    bool aborted = false;
    TProgressRec pr;
    pr.aborted = &aborted;
    SavePngToStream(out, b, p, nullptr, pr);
    if (aborted) state.SkipWithError("encoding failed");
  }
  state.counters["bytes"] = static_cast<double>(out.Size());
}
BENCHMARK(BM_PngEncodeLevel5)->Arg(0)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
