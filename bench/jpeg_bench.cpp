// JPEG decoding and encoding through the engine, buffer rows included. The
// picture is PXM_BENCH_JPEG=<file> when set (bench/jpeg_vs_djpeg.sh hands
// it a 12-megapixel photograph), else a synthetic 4000 x 3000 picture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/libs/jpegcodec.h"

namespace {

// Made once and then shared by both benchmarks. The synthetic picture is used when the variable is
// unset and also when ReadWholeFile cannot deliver the file; it is encoded at quality 90.
const std::vector<uint8_t>& SourceFile() {
  static const std::vector<uint8_t> file = [] {
    std::vector<uint8_t> bytes;
    if (const char* path = std::getenv("PXM_BENCH_JPEG"); path && ReadWholeFile(path, bytes)) return bytes;
    TPxBitmap b;
    b.SetLocation(pxInMemory);
    b.AllocateImage(4000, 3000, px24bgr);
    for (int32_t y = 0; y < 3000; ++y) {
      uint8_t* row = b.RowPointer(y);
      for (int32_t x = 0; x < 4000; ++x) {
        // The sine term stays between 38 and 218, so this channel never wraps. The other two do:
        // at x = 3999, y = 2999 the product shifted by 12 is 2927, stored as 111, and the sum 249
        // + 124 = 373 is stored as 117.
        row[3 * x] = static_cast<uint8_t>(128 + 90 * std::sin(x * 0.01 + y * 0.003));
        row[3 * x + 1] = static_cast<uint8_t>((x * y) >> 12);
        row[3 * x + 2] = static_cast<uint8_t>(x / 16 + y / 24);
      }
    }
    TIOParams p;
    p.JpegQuality = 90;
    bool aborted = false;
    TProgressRec pr;
    pr.aborted = &aborted;
    TPxMemoryStream s;
    SaveJpegToStream(s, b, p, pr);
    return s.Bytes();
  }();
  return file;
}

bool Decode(TPxStream& s, TPxBitmap& b) {
  TIOParams p;
  bool aborted = false;
  TProgressRec pr;
  pr.aborted = &aborted;
  LoadJpegFromStream(s, nullptr, b, false, false, pr, p);
  return !aborted;
}

// The file is read from disk in every iteration when it is one, as djpeg does.
void BM_JpegDecodeFile(benchmark::State& state) {
  const char* path = std::getenv("PXM_BENCH_JPEG");
  // Fetched before the loop so that painting and encoding the synthetic picture are not timed.
  const std::vector<uint8_t>& file = SourceFile();
  TPxBitmap b;
  b.SetLocation(pxInMemory);
  for (auto _ : state) {
    bool ok;
    if (path) {
      TPxFileStream f;
      f.Open(path, TPxFileStream::fmOpenRead);
      ok = Decode(f, b);
    } else {
      TPxMemoryStream s(file.data(), file.size());
      ok = Decode(s, b);
    }
    if (!ok) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(b.RowPointer(0));
  }
  // kIsRate divides the value by the elapsed time, which UseRealTime makes wall-clock time. Ten
  // decodes of 4000 x 3000 in half a second give 12 * 10 / 0.5 = 240 Mpixel/s. The size is that of
  // the last decoded picture.
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(b.Width()) * b.Height() * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JpegDecodeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Encodes the decoded picture at quality 75 (cjpeg's default) into memory.
void BM_JpegEncode(benchmark::State& state) {
  const std::vector<uint8_t>& file = SourceFile();
  TPxMemoryStream in(file.data(), file.size());
  TPxBitmap b;
  b.SetLocation(pxInMemory);
  // Decoded once, outside the loop: the timed part is encoding alone, from pixels already in
  // memory.
  Decode(in, b);
  TIOParams p;
  p.JpegQuality = 75;
  TPxMemoryStream out;
  for (auto _ : state) {
    // Emptied each time, so that the "bytes" counter below reports the size of one encoded file,
    // not the sum over the iterations.
    out.Clear();
    bool aborted = false;
    TProgressRec pr;
    pr.aborted = &aborted;
    SaveJpegToStream(out, b, p, pr);
    if (aborted) state.SkipWithError("encoding failed");
  }
  state.counters["bytes"] = static_cast<double>(out.Size());
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(b.Width()) * b.Height() * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JpegEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
