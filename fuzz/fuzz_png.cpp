// libFuzzer target: the PNG reader on arbitrary bytes, with and without the
// background report, in full and parameters-only mode.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/enginestartup.h"
#include "formats/libs/pngcodec.h"

namespace {

void ReadOnce(const uint8_t* data, size_t size, bool reportBackground, bool paramsOnly) {
  TPxMemoryStream stream(data, size);
  TPxBitmap buffer;
  buffer.SetLocation(pxInMemory);
  TIOParams params;
  std::unique_ptr<TPxMask> mask;
  bool aborted = false;
  std::string message;
  TProgressRec progress;
  progress.aborted = &aborted;
  progress.message = &message;
  LoadPngFromStream(stream, buffer, params, reportBackground, mask, paramsOnly, progress);
  // Every row and mask row handed out must be addressable from end to end.
  uint32_t sum = 0;
  for (int32_t y = 0; y < buffer.Height() && buffer.HasPixels(); ++y) {
    const uint8_t* row = buffer.RowPointer(y);
    sum += row[0] + row[buffer.RowLength() - 1];
    if (mask) sum += mask->MaskRow(y)[0] + mask->MaskRow(y)[mask->Width - 1];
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
  ReadOnce(data, size, true, false);
  ReadOnce(data, size, false, true);
  return 0;
}
