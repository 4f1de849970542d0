// Speed of the colour operations on an in-memory 12-megapixel picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>

#include "processing/imageproc.h"
#include "processing/quantizer.h"
#include "testpicture.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

// The picture, painted once and kept in memory.
TPxBitmap& Picture() {
  static TPxBitmap* picture = [] {
    auto* b = new TPxBitmap;
    b->MemoryThreshold = std::numeric_limits<int64_t>::max();
    b->SetLocation(pxInMemory);
    PaintTestPicture(*b, kWidth, kHeight);
    return b;
  }();
  return *picture;
}

// A processor on an in-memory copy of the picture, without undo copies.
struct ProcFixture {
  TImageProc proc;
  TPxBitmap image;
  ProcFixture() {
    image.MemoryThreshold = std::numeric_limits<int64_t>::max();
    image.SetLocation(pxInMemory);
    image.CopyFrom(Picture());
    proc.AttachBuffer(&image);
    proc.AutoUndo = false;
  }
  void Restore() { image.CopyFrom(Picture()); }
};

void SetPixelRate(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void BM_ConvertToGray(benchmark::State& state) {
  ProcFixture f;
  // Grey pixels cost the same as colour ones, so the picture is not restored.
  for (auto _ : state) {
    f.proc.ConvertToGray();
    benchmark::ClobberMemory();
  }
  SetPixelRate(state);
}
BENCHMARK(BM_ConvertToGray)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertToBWOrdered(benchmark::State& state) {
  ProcFixture f;
  for (auto _ : state) {
    state.PauseTiming();
    f.Restore();
    state.ResumeTiming();
    f.proc.ConvertToBWOrdered();
    benchmark::ClobberMemory();
  }
  SetPixelRate(state);
}
BENCHMARK(BM_ConvertToBWOrdered)->Unit(benchmark::kMillisecond)->UseRealTime();

// ReduceColors to 256 colours (NeuQuant network) and 16 colours (box split).
void BM_ReduceColors(benchmark::State& state) {
  ProcFixture f;
  auto colors = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    f.Restore();
    state.ResumeTiming();
    ReduceColors(f.image, colors, nullptr);
    benchmark::ClobberMemory();
  }
  SetPixelRate(state);
}
BENCHMARK(BM_ReduceColors)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
