// libFuzzer target: the BMP reader on arbitrary bytes, with and without the
// file header, in full and parameters-only mode.
#include "formats/enginestartup.h"
#include "formats/raster/bmpcodec.h"
#include "fuzz_reader.h"

namespace {

void ReadBmpOnce(const uint8_t* data, size_t size, bool noFileHeader, bool paramsOnly) {
  FuzzReadOnce(data, size, paramsOnly, [size, noFileHeader](TPxStream& s, TPxBitmap& b, TIOParams& p,
                                                            std::unique_ptr<TPxMask>&, bool only, TProgressRec& pr) {
    ReadBmp(s, b, noFileHeader ? 0 : static_cast<int64_t>(size), noFileHeader, only, pr, p);
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartImageEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadBmpOnce(data, size, false, false);
  ReadBmpOnce(data, size, false, true);
  if (size > 14) ReadBmpOnce(data + 14, size - 14, true, false);
  return 0;
}
