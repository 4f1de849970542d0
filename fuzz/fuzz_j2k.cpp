// libFuzzer target: the JPEG 2000 reader (JP2 files and codestreams through
// OpenJPEG) on arbitrary bytes, in full and parameters-only mode.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "core/sysmemory.h"
#include "formats/enginestartup.h"
#include "fuzz_budget.h"
#include "formats/libs/j2kcodec.h"

namespace {

void ReadOnce(const uint8_t* data, size_t size, bool paramsOnly) {
  FuzzDecodeScope budget(size);
  TPxMemoryStream stream(data, size);
  TPxBitmap buffer;
  TIOParams params;
  bool aborted = false;
  std::string message;
  TProgressRec progress;
  progress.aborted = &aborted;
  progress.message = &message;
  LoadJpeg2000FromStream(stream, buffer, params, paramsOnly, progress);
  if (aborted && message.empty()) __builtin_trap();  // every failure says why
  // Every row the buffer hands out must be addressable from end to end.
  uint32_t sum = 0;
  for (int32_t y = 0; y < buffer.Height() && buffer.HasPixels(); ++y) {
    const uint8_t* row = buffer.RowPointer(y);
    sum += row[0] + row[buffer.RowLength() - 1];
  }
  volatile uint32_t sink = sum;
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartImageEngine();
  // OpenJPEG's buffers count against this budget: keep them well inside
  // the fuzzer's memory limit.
  SetPxMemoryThreshold(int64_t{512} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadOnce(data, size, false);
  ReadOnce(data, size, true);
  return 0;
}
