// GIF figures on a 12-megapixel picture (4000 x 3000): the LZW coder alone
// on 8-bit indexes (bytes processed are pixels, one byte each), and the
// GIF reader and writer. With PXM_BENCH_GIF=<file> the file benchmarks read
// that file from disk, and encode the picture it holds
// (bench/gif_vs_imagemagick.sh uses them for a comparison on equal terms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/enginestartup.h"
#include "formats/raster/gifcodec.h"
#include "formats/raster/giflzw.h"
#include "testpicture.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

// Indexes of a photograph-like picture: its green channel.
const std::vector<uint8_t>& Indexes() {
  static const std::vector<uint8_t> px = [] {
    TPxBitmap b;
    b.SetLocation(pxInMemory);
    PaintTestPicture(b, kWidth, kHeight);
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
      const uint8_t* row = b.RowPointer(y);
      for (int32_t x = 0; x < kWidth; ++x) out[static_cast<size_t>(y) * kWidth + x] = row[3 * x + 1];
    }
    return out;
  }();
  return px;
}

const std::vector<uint8_t>& EncodedIndexes() {
  static const std::vector<uint8_t> data = [] {
    TPxMemoryStream s;
    GifLzwEncode(s, kHeight, kWidth, 8, Indexes().data(), false);
    return s.Bytes();
  }();
  return data;
}

void BM_GifLzwDecode(benchmark::State& state) {
  const std::vector<uint8_t>& data = EncodedIndexes();
  TPxMemoryStream s(data.data(), data.size());
  std::vector<uint8_t> px(Indexes().size());
  for (auto _ : state) {
    s.SetPosition(0);
    GifLzwDecode(s, kHeight, kWidth, px.data(), false);
    benchmark::DoNotOptimize(px.data());
  }
  if (px != Indexes()) state.SkipWithError("decoding differs");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(px.size()));
  state.counters["compressed"] = static_cast<double>(data.size());
}
BENCHMARK(BM_GifLzwDecode)->Unit(benchmark::kMillisecond);

void BM_GifLzwEncode(benchmark::State& state) {
  const std::vector<uint8_t>& px = Indexes();
  TPxMemoryStream s;
  for (auto _ : state) {
    s.Clear();
    GifLzwEncode(s, kHeight, kWidth, 8, px.data(), false);
    benchmark::DoNotOptimize(s.Data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(px.size()));
}
BENCHMARK(BM_GifLzwEncode)->Unit(benchmark::kMillisecond);

struct Run {
  bool aborted = false;
  std::string message;
  TProgressRec pr;
  Run() {
    pr.aborted = &aborted;
    pr.message = &message;
  }
};

// The GIF the file benchmarks work on: PXM_BENCH_GIF, or the test picture
// written at 8 bits into a temporary file.
const std::string& GifFile() {
  static const std::string path = [] {
    if (const char* given = std::getenv("PXM_BENCH_GIF")) return std::string(given);
    StartImageEngine();
    std::string name = "/tmp/pxbench-gif-" + std::to_string(::getpid()) + ".gif";
    TPxBitmap b;
    PaintTestPicture(b, kWidth, kHeight);
    TIOParams p;
    p.SampleBits = 8;
    p.SampleCount = 1;
    Run r;
    WriteGifFile(name, b, p, r.pr);
    std::atexit([] { std::remove(("/tmp/pxbench-gif-" + std::to_string(::getpid()) + ".gif").c_str()); });
    return name;
  }();
  return path;
}

void ReadFile(TPxBitmap& b, benchmark::State& state) {
  TPxFileStream f;
  if (!f.Open(GifFile(), TPxFileStream::fmOpenRead)) return state.SkipWithError("cannot open the GIF");
  TIOParams p;
  Run r;
  std::unique_ptr<TPxMask> mask;
  int32_t frames = 0;
  ReadGif(f, b, frames, false, mask, false, r.pr, p);
  if (r.aborted) state.SkipWithError(r.message.c_str());
}

// Opens and decodes the file each iteration, into a 24-bit buffer.
void BM_GifDecodeFile(benchmark::State& state) {
  StartImageEngine();
  TPxBitmap b;
  b.SetLocation(pxInMemory);
  for (auto _ : state) {
    ReadFile(b, state);
    benchmark::DoNotOptimize(b.RowPointer(0));
  }
  state.counters["pixels"] = static_cast<double>(b.Width()) * b.Height();
}
BENCHMARK(BM_GifDecodeFile)->Unit(benchmark::kMillisecond);

// Writes the file's picture (at most 256 colours) as an 8-bit GIF file
// each iteration: palette, indexes, LZW and the file itself.
void BM_GifEncodeFile(benchmark::State& state) {
  StartImageEngine();
  TPxBitmap b;
  b.SetLocation(pxInMemory);
  ReadFile(b, state);
  const std::string out = "/tmp/pxbench-gif-out-" + std::to_string(::getpid()) + ".gif";
  for (auto _ : state) {
    TIOParams p;
    p.SampleBits = 8;
    p.SampleCount = 1;
    Run r;
    WriteGifFile(out, b, p, r.pr);
    if (r.aborted) state.SkipWithError(r.message.c_str());
  }
  std::remove(out.c_str());
}
BENCHMARK(BM_GifEncodeFile)->Unit(benchmark::kMillisecond);

}  // namespace
