// libFuzzer target: the JPEG reader on arbitrary bytes, full and
// parameters-only, at full and automatic scale, and with the first bytes
// taken as a tables stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/enginestartup.h"
#include "fuzz_budget.h"
#include "formats/libs/jpegcodec.h"

namespace {

void ReadOnce(const uint8_t* data, size_t size, size_t tableBytes, bool paramsOnly, uint8_t scale) {
  FuzzDecodeScope budget(size);
  TPxMemoryStream tables(data, tableBytes);
  TPxMemoryStream stream(data + tableBytes, size - tableBytes);
  TPxBitmap buffer;
  buffer.SetLocation(pxInMemory);
  TIOParams params;
  params.JpegLoadScale = scale;
  params.ImageWidth = 64;
  params.ImageHeight = 64;
  bool aborted = false;
  std::string message;
  TProgressRec progress;
  progress.aborted = &aborted;
  progress.message = &message;
  LoadJpegFromStream(stream, tableBytes ? &tables : nullptr, buffer, false, paramsOnly, progress, params);
  uint32_t sum = 0;
  for (int32_t y = 0; y < buffer.Height() && buffer.HasPixels(); ++y) {
    const uint8_t* row = buffer.RowPointer(y);
    sum += row[0] + row[buffer.RowLength() - 1];
  }
  for (int i = 0; i < params.JpegMarkers.Count(); ++i) {
    if (params.JpegMarkers.MarkerLength(i)) sum += params.JpegMarkers.MarkerData(i)[0];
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
  ReadOnce(data, size, 0, false, 1);
  ReadOnce(data, size, 0, true, 1);
  ReadOnce(data, size, 0, false, 0);
  // A leading length byte splits the input into a tables stream and an image.
  if (size > 1 && data[0] < size - 1) ReadOnce(data + 1, size - 1, data[0], false, 1);
  return 0;
}
