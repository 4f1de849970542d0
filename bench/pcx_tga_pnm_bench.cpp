// PCX, Targa and PNM decoding and encoding of a photograph-like 12-megapixel
// picture (4000 x 3000) held in memory. Bytes processed are decoded pixel
// bytes (3 per pixel), whatever the file's size, so that raw and
// run-length variants compare on the same footing.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/raster/pcxcodec.h"
#include "formats/raster/pnmcodec.h"
#include "formats/raster/tgacodec.h"
#include "testpicture.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;
// 36,000,000 bytes. Widening the first factor makes the whole product 64-bit, and the later
// multiplication by the iteration count as well.
constexpr int64_t kPixelBytes = int64_t{kWidth} * kHeight * 3;

// Painted on first use and held through a pointer that is never deleted, so no destructor runs for
// it at exit. All writers receive this same object by non-const reference; one that altered it
// would change the input of the benchmarks after it.
TPxBitmap& Picture() {
  static TPxBitmap* picture = [] {
    auto* b = new TPxBitmap;
    b->SetLocation(pxInMemory);
    PaintTestPicture(*b, kWidth, kHeight);
    return b;
  }();
  return *picture;
}

using Writer = std::function<void(TPxStream&, TPxBitmap&, TIOParams&, TProgressRec&)>;
using Reader = std::function<void(TPxStream&, TPxBitmap&, TIOParams&, TProgressRec&)>;

// The picture encoded once per variant.
const std::vector<uint8_t>& Encoded(const std::string& variant, const Writer& write) {
  static std::map<std::string, std::vector<uint8_t>> files;
  // The name alone is the key: on a hit, write is not called at all. Two writers sharing a name
  // would therefore both get the first one's file, so each new variant needs its own name. The
  // returned reference stays valid as more variants are added, since std::map does not move its
  // elements.
  auto it = files.find(variant);
  if (it != files.end()) return it->second;
  TIOParams p;
  bool aborted = false;
  TProgressRec pr;
  pr.aborted = &aborted;
  TPxMemoryStream s;
  write(s, Picture(), p, pr);
  return files[variant] = s.Bytes();
}

// The stream and the bitmap live across iterations, while parameters, abort flag and message are
// made anew, so nothing a reader stores in them carries over to the next decode.
void RunDecode(benchmark::State& state, const std::vector<uint8_t>& file, const Reader& read) {
  TPxMemoryStream s(file.data(), file.size());
  TPxBitmap b;
  b.SetLocation(pxInMemory);
  for (auto _ : state) {
    s.SetPosition(0);
    TIOParams p;
    bool aborted = false;
    std::string message;
    TProgressRec pr;
    pr.aborted = &aborted;
    pr.message = &message;
    read(s, b, p, pr);
    if (aborted || b.Width() != kWidth) state.SkipWithError(("decoding failed: " + message).c_str());
    benchmark::DoNotOptimize(b.RowPointer(0));
  }
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

void RunEncode(benchmark::State& state, const Writer& write) {
  TPxMemoryStream s;
  for (auto _ : state) {
    // Rewinds so that each encoding overwrites the last instead of lengthening the stream.
    s.SetPosition(0);
    TIOParams p;
    bool aborted = false;
    TProgressRec pr;
    pr.aborted = &aborted;
    write(s, Picture(), p, pr);
    if (aborted) state.SkipWithError("encoding failed");
  }
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}

// The flag is captured by value because the returned function outlives this call. It is set inside
// the function since Encoded and RunEncode pass in freshly constructed parameters.
Writer PcxWriter(bool rle) {
  return [rle](TPxStream& s, TPxBitmap& b, TIOParams& p, TProgressRec& pr) {
    p.PcxCompressed = rle;
    WritePcx(s, b, p, pr);
  };
}
Writer TgaWriter(bool rle) {
  return [rle](TPxStream& s, TPxBitmap& b, TIOParams& p, TProgressRec& pr) {
    p.TgaCompressed = rle;
    WriteTga(s, b, p, nullptr, pr);
  };
}
// A count of 3 is used for the P6 variant and 1 for P5. P5 holds one byte per pixel, about 12 MB,
// yet RunDecode still counts 36 MB for it; the file_MB counter shows the difference.
Writer PnmWriter(int count) {
  return [count](TPxStream& s, TPxBitmap& b, TIOParams& p, TProgressRec& pr) {
    p.SampleBits = 8;
    p.SampleCount = count;
    WritePnm(s, b, p, pr);
  };
}

// These adapters bring the readers' differing argument lists to the one Reader signature. Passing
// s.Size() as the length is right only because the stream holds a single file and nothing else.
void ReadPcxAll(TPxStream& s, TPxBitmap& b, TIOParams& p, TProgressRec& pr) { ReadPcx(s, b, p, false, pr, s.Size()); }
void ReadTgaAll(TPxStream& s, TPxBitmap& b, TIOParams& p, TProgressRec& pr) {
  // ReadTga needs somewhere to put a mask; it is dropped when the call returns, and its release
  // counts towards the timed iteration.
  std::unique_ptr<TPxMask> mask;
  ReadTga(s, b, p, false, mask, false, pr, s.Size());
}
void ReadPnmAll(TPxStream& s, TPxBitmap& b, TIOParams& p, TProgressRec& pr) { ReadPnm(s, b, p, false, pr); }

// Encoded runs while the arguments are evaluated, before RunDecode enters its loop, so preparing
// the file is not timed.
void BM_PcxDecodePlain24(benchmark::State& st) { RunDecode(st, Encoded("pcx", PcxWriter(false)), ReadPcxAll); }
void BM_PcxDecodeRle24(benchmark::State& st) { RunDecode(st, Encoded("pcxrle", PcxWriter(true)), ReadPcxAll); }
void BM_TgaDecodeRaw24(benchmark::State& st) { RunDecode(st, Encoded("tga", TgaWriter(false)), ReadTgaAll); }
void BM_TgaDecodeRle24(benchmark::State& st) { RunDecode(st, Encoded("tgarle", TgaWriter(true)), ReadTgaAll); }
void BM_PnmDecodeP6(benchmark::State& st) { RunDecode(st, Encoded("p6", PnmWriter(3)), ReadPnmAll); }
void BM_PnmDecodeP5(benchmark::State& st) { RunDecode(st, Encoded("p5", PnmWriter(1)), ReadPnmAll); }
void BM_PcxEncodeRle24(benchmark::State& st) { RunEncode(st, PcxWriter(true)); }
void BM_TgaEncodeRle24(benchmark::State& st) { RunEncode(st, TgaWriter(true)); }
void BM_TgaEncodeRaw24(benchmark::State& st) { RunEncode(st, TgaWriter(false)); }
void BM_PnmEncodeP6(benchmark::State& st) { RunEncode(st, PnmWriter(3)); }

// A filter on the command line may run just some of these. Each decode benchmark therefore gets
// its input through Encoded and does not depend on another having run first.
BENCHMARK(BM_PcxDecodePlain24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcxDecodeRle24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaDecodeRaw24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaDecodeRle24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PnmDecodeP6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PnmDecodeP5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcxEncodeRle24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaEncodeRle24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaEncodeRaw24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PnmEncodeP6)->Unit(benchmark::kMillisecond);

}  // namespace
