// TIFF figures: the CCITT Group 4 and PackBits row coders in memory, and
// whole conversions file to file the way tiffcp does them (read a TIFF,
// write it again with another compression). The files come from
// PXM_BENCH_TIFF_LZW (12-megapixel RGB, LZW), PXM_BENCH_TIFF_RAW (the same,
// uncompressed), PXM_BENCH_TIFF_ZIP (a 12-megapixel Deflate TIFF from
// ImageMagick) and PXM_BENCH_TIFF_G4 (a 300 dpi A4 fax page);
// bench/tiff_vs_tiffcp.sh makes them and runs tiffcp on the same files.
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
#include "formats/tiff/tiffccitt.h"
#include "formats/tiff/tiffcodec.h"
#include "formats/tiff/tiffpackbits.h"

namespace {

constexpr int32_t kA4Width = 2480, kA4Height = 3508;

// A fax-like page: lines of "text" (short black runs) between white bands.
std::vector<std::vector<uint8_t>> FaxRows() {
  std::vector<std::vector<uint8_t>> rows;
  for (int32_t y = 0; y < kA4Height; ++y) {
    std::vector<uint8_t> row((kA4Width + 7) / 8, 0);
    if ((y / 40) % 2 == 1 && y > 200 && y < kA4Height - 200) {
      for (int32_t x = 200; x < kA4Width - 200; ++x)
        if (((x * 7 + y * 3) / 5) % 9 < 3 && (x / 30) % 6 != 5) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    rows.push_back(row);
  }
  return rows;
}

void BM_CcittGroup4Decode(benchmark::State& state) {
  const auto rows = FaxRows();
  TCcittEncoder enc(kA4Width, TCcittMode::Group4);
  std::vector<uint8_t> coded;
  for (const auto& r : rows) enc.EncodeRow(r.data(), coded);
  enc.FinishStrip(coded);
  std::vector<uint8_t> row((kA4Width + 7) / 8);
  for (auto _ : state) {
    TCcittDecoder dec(coded.data(), coded.size(), kA4Width, TCcittMode::Group4, false);
    for (int32_t y = 0; y < kA4Height; ++y) dec.DecodeRow(row.data());
    benchmark::DoNotOptimize(row.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(coded.size()));
}
BENCHMARK(BM_CcittGroup4Decode)->Unit(benchmark::kMillisecond);

void BM_CcittGroup4Encode(benchmark::State& state) {
  const auto rows = FaxRows();
  std::vector<uint8_t> coded;
  for (auto _ : state) {
    coded.clear();
    TCcittEncoder enc(kA4Width, TCcittMode::Group4);
    for (const auto& r : rows) enc.EncodeRow(r.data(), coded);
    enc.FinishStrip(coded);
    benchmark::DoNotOptimize(coded.data());
  }
}
BENCHMARK(BM_CcittGroup4Encode)->Unit(benchmark::kMillisecond);

void BM_PackBitsRows(benchmark::State& state) {
  std::vector<uint8_t> row(12000);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i / 37) % 3 == 0 ? i : i / 100);
  std::vector<uint8_t> packed, back(row.size());
  for (auto _ : state) {
    packed.clear();
    for (int r = 0; r < 1000; ++r) EncodeRowPackBits(row.data(), static_cast<int32_t>(row.size()), packed);
    size_t pos = 0;
    for (int r = 0; r < 1000; ++r) DecodeRowPackBits(packed.data(), packed.size(), &pos, back.data(), 12000);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 12000 * 1000);
}
BENCHMARK(BM_PackBitsRows)->Unit(benchmark::kMillisecond);

// Reads the file named by the variable and writes it to a scratch file
// with the compression given (TiffCompression numbering), as tiffcp does.
void Convert(benchmark::State& state, const char* variable, uint8_t compression) {
  const char* in = std::getenv(variable);
  if (!in) return state.SkipWithError((std::string(variable) + " names no file; see bench/tiff_vs_tiffcp.sh").c_str());
  StartImageEngine();
  const std::string out = "/tmp/pxm-tiffbench-" + std::to_string(::getpid()) + ".tif";
  for (auto _ : state) {
    TPxFileStream f;
    if (!f.Open(in, TPxFileStream::fmOpenRead)) return state.SkipWithError("cannot open the input");
    TPxBitmap b;
    b.SetLocation(pxInMemory);
    TIOParams p;
    bool aborted = false;
    TProgressRec pr;
    pr.aborted = &aborted;
    std::unique_ptr<TPxMask> mask;
    int32_t pages = 0;
    LoadTiffFromStream(b, f, pages, false, true, true, mask, false, pr, p);
    if (aborted) return state.SkipWithError("the input does not load");
    TPxFileStream o;
    if (!o.Open(out, TPxFileStream::fmCreate)) return state.SkipWithError("cannot create the output");
    p.TiffCompression = compression;
    if (b.PixelFormat() == px1bit) p.SampleBits = p.SampleCount = 1;
    SaveTiffToStream(o, &b, pr, p);
    o.Close();
    if (aborted) return state.SkipWithError("the output was not written");
  }
  std::remove(out.c_str());
}

void BM_TiffLzwToNone(benchmark::State& state) { Convert(state, "PXM_BENCH_TIFF_LZW", 0); }
void BM_TiffNoneToLzw(benchmark::State& state) { Convert(state, "PXM_BENCH_TIFF_RAW", 5); }
void BM_TiffG4ToNone(benchmark::State& state) { Convert(state, "PXM_BENCH_TIFF_G4", 0); }
void BM_TiffDeflateToNone(benchmark::State& state) { Convert(state, "PXM_BENCH_TIFF_ZIP", 0); }
void BM_TiffNoneToDeflate(benchmark::State& state) { Convert(state, "PXM_BENCH_TIFF_RAW", 10); }
BENCHMARK(BM_TiffLzwToNone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffNoneToLzw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffG4ToNone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffDeflateToNone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffNoneToDeflate)->Unit(benchmark::kMillisecond);

}  // namespace
