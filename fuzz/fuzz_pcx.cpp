// libFuzzer target: the PCX reader on arbitrary bytes, in full and
// parameters-only mode.
#include "formats/enginestartup.h"
#include "formats/raster/pcxcodec.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartImageEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool paramsOnly : {false, true})
    FuzzReadOnce(data, size, paramsOnly, [size](TPxStream& s, TPxBitmap& b, TIOParams& p, std::unique_ptr<TPxMask>&,
                                                bool only, TProgressRec& pr) {
      ReadPcx(s, b, p, only, pr, static_cast<int64_t>(size));
    });
  return 0;
}
