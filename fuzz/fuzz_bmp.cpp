// libFuzzer target: the BMP reader on arbitrary bytes, with and without the
// file header, in full and parameters-only mode.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/enginestartup.h"
#include "formats/raster/bmpcodec.h"

namespace {

void ReadOnce(const uint8_t* data, size_t size, bool noFileHeader, bool paramsOnly) {
  TPxMemoryStream stream(data, size);
  TPxBitmap buffer;
  buffer.SetLocation(pxInMemory);
  TIOParams params;
  bool aborted = false;
  std::string message;
  TProgressRec progress;
  progress.aborted = &aborted;
  progress.message = &message;
  ReadBmp(stream, buffer, noFileHeader ? 0 : static_cast<int64_t>(size), noFileHeader, paramsOnly, progress,
          params);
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadOnce(data, size, false, false);
  ReadOnce(data, size, false, true);
  if (size > 14) ReadOnce(data + 14, size - 14, true, false);
  return 0;
}
