// Buffered file stream throughput: byte-at-a-time reads (the way codecs
// read headers and runs) and 64 KiB block reads, over a 100 MB file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "core/pxstream.h"

namespace {

// Measures TPxFileStream reading a scratch file by single bytes and by 64 KiB blocks, and writing
// 16 MiB one byte at a time. The two read benchmarks share the file that TestFile writes on its
// first call, before their timed loops begin. Each iteration opens a stream of its own, so opening
// is part of the time. The read rates are computed from this constant, not from the bytes counted,
// so the file must be exactly this long.
constexpr size_t kFileSize = 100u * 1024 * 1024;

// The 100 MB file is written once per run and removed at exit.
struct ScratchFile {
  std::string path;
  ~ScratchFile() { std::filesystem::remove(path); }
};

const std::string& TestFile() {
  // The braces initialise path in place from the lambda's result. No temporary ScratchFile exists
  // whose destructor would remove the file early.
  static ScratchFile file{[] {
    auto p = std::filesystem::temp_directory_path() / "pxbench_stream.bin";
    std::vector<uint8_t> block(1 << 20);
    // The product wraps at 256, so i = 9 gives 279 - 256 = 23.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31);
    TPxFileStream f;
    f.Open(p.string(), TPxFileStream::fmCreate);
    // The total is a whole number of 1 MiB blocks, so 100 writes end exactly at kFileSize.
    for (size_t done = 0; done < kFileSize; done += block.size()) f.Write(block.data(), block.size());
    f.Close();
    return p.string();
  }()};
  return file.path;
}

void BM_FileReadByteByByte(benchmark::State& state) {
  const std::string& path = TestFile();
  for (auto _ : state) {
    TPxFileStream f;
    f.Open(path, TPxFileStream::fmOpenRead);
    uint32_t sum = 0;
    // An int, so that the negative end mark stays distinct from the byte 255.
    int b;
    while ((b = f.ReadByte()) >= 0) sum += static_cast<uint32_t>(b);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_FileReadByteByByte)->Unit(benchmark::kMillisecond);

void BM_FileRead64KBlocks(benchmark::State& state) {
  const std::string& path = TestFile();
  std::vector<uint8_t> block(64 * 1024);
  for (auto _ : state) {
    TPxFileStream f;
    f.Open(path, TPxFileStream::fmOpenRead);
    size_t total = 0, n;
    while ((n = f.Read(block.data(), block.size())) > 0) total += n;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_FileRead64KBlocks)->Unit(benchmark::kMillisecond);

void BM_FileWriteByteByByte(benchmark::State& state) {
  auto path = (std::filesystem::temp_directory_path() / "pxbench_stream_out.bin").string();
  constexpr size_t kBytes = 16u * 1024 * 1024;
  for (auto _ : state) {
    TPxFileStream f;
    f.Open(path, TPxFileStream::fmCreate);
    for (size_t i = 0; i < kBytes; ++i) {
      uint8_t b = static_cast<uint8_t>(i);
      f.Write(&b, 1);
    }
    // Closing inside the loop counts the bytes still buffered at that point in the measured time.
    f.Close();
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_FileWriteByteByByte)->Unit(benchmark::kMillisecond);

}  // namespace
