// JPEG 2000 figures on a 12-megapixel picture (4000 x 3000): the reader on
// a lossy JP2 of it, and the writer at the converter's default rate (0.05)
// and losslessly. With PXM_BENCH_J2K=<file> the file benchmarks read that
// file from disk, and encode the picture it holds, at PXM_BENCH_J2K_RATE
// (default 0.05) into a file (bench/j2k_vs_opj.sh uses them for a
// comparison with opj_decompress and opj_compress on equal terms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/enginestartup.h"
#include "formats/libs/j2kcodec.h"
#include "testpicture.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

struct Outcome {
  bool aborted = false;
  std::string message;
  TProgressRec pr;
  Outcome() {
    pr.aborted = &aborted;
    pr.message = &message;
  }
};

const char* FileArg() { return std::getenv("PXM_BENCH_J2K"); }
double RateArg() {
  const char* r = std::getenv("PXM_BENCH_J2K_RATE");
  return r ? std::atof(r) : 0.05;
}

// The picture to encode: the file's, or the test picture.
TPxBitmap& Picture() {
  static TPxBitmap* picture = [] {
    StartImageEngine();
    auto* b = new TPxBitmap;
    b->SetLocation(pxInMemory);
    if (const char* file = FileArg()) {
      TPxFileStream s;
      TIOParams p;
      Outcome o;
      if (s.Open(file, TPxFileStream::fmOpenRead)) LoadJpeg2000FromStream(s, *b, p, false, o.pr);
      if (o.aborted) std::fprintf(stderr, "%s: %s\n", file, o.message.c_str());
    } else {
      PaintTestPicture(*b, kWidth, kHeight);
    }
    return b;
  }();
  return *picture;
}

std::vector<uint8_t> Encode(double rate, TJ2kContainer container) {
  TPxMemoryStream s;
  TIOParams p;
  p.J2kRate = rate;
  Outcome o;
  SaveJpeg2000ToStream(s, Picture(), p, container, o.pr);
  return o.aborted ? std::vector<uint8_t>{} : s.Bytes();
}

const std::vector<uint8_t>& LossyFile() {
  static const std::vector<uint8_t> file = Encode(0.05, j2kJp2File);
  return file;
}

void BM_J2kDecode(benchmark::State& state) {
  const std::vector<uint8_t>& file = LossyFile();
  for (auto _ : state) {
    TPxMemoryStream s(file.data(), file.size());
    TPxBitmap b;
    b.SetLocation(pxInMemory);
    TIOParams p;
    Outcome o;
    LoadJpeg2000FromStream(s, b, p, false, o.pr);
    if (o.aborted) state.SkipWithError(o.message.c_str());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_J2kDecode)->Unit(benchmark::kMillisecond);

void BM_J2kEncode(benchmark::State& state) {
  const double rate = state.range(0) == 0 ? 1.0 : 0.05;
  Picture();
  for (auto _ : state) {
    if (Encode(rate, j2kJp2File).empty()) state.SkipWithError("encoding failed");
  }
  state.SetLabel(state.range(0) == 0 ? "lossless" : "rate 0.05");
}
BENCHMARK(BM_J2kEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The named file opened and decoded each iteration. Processor time is the
// whole process's, as the OpenJPEG tools count theirs.
void BM_J2kDecodeFile(benchmark::State& state) {
  const char* file = FileArg();
  if (!file) return state.SkipWithError("set PXM_BENCH_J2K to a JPEG 2000 file");
  for (auto _ : state) {
    TPxFileStream s;
    if (!s.Open(file, TPxFileStream::fmOpenRead)) return state.SkipWithError("cannot open the file");
    TPxBitmap b;
    b.SetLocation(pxInMemory);
    TIOParams p;
    Outcome o;
    LoadJpeg2000FromStream(s, b, p, false, o.pr);
    if (o.aborted) return state.SkipWithError(o.message.c_str());
  }
}
BENCHMARK(BM_J2kDecodeFile)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The named file's picture written to a JP2 file each iteration.
void BM_J2kEncodeFile(benchmark::State& state) {
  if (!FileArg()) return state.SkipWithError("set PXM_BENCH_J2K to a JPEG 2000 file");
  TPxBitmap& picture = Picture();
  const std::string out = "/tmp/pxbench-j2k-" + std::to_string(getpid()) + ".jp2";
  for (auto _ : state) {
    TPxFileStream s;
    if (!s.Open(out, TPxFileStream::fmCreate)) return state.SkipWithError("cannot create the output file");
    TIOParams p;
    p.J2kRate = RateArg();
    Outcome o;
    SaveJpeg2000ToStream(s, picture, p, j2kJp2File, o.pr);
    s.Close();
    if (o.aborted) return state.SkipWithError(o.message.c_str());
  }
  std::remove(out.c_str());
}
BENCHMARK(BM_J2kEncodeFile)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
