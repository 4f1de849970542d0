// libFuzzer target: the WBMP reader on arbitrary bytes.
#include "formats/enginestartup.h"
#include "formats/raster/wbmpcodec.h"
#include "fuzz_reader.h"

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartImageEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each FuzzReadOnce call makes its own stream and buffer, so the second read starts at the first
  // byte again.
  for (bool paramsOnly : {false, true})
    FuzzReadOnce(data, size, paramsOnly,
                 [](TPxStream& s, TPxBitmap& b, TIOParams& p, std::unique_ptr<TPxMask>&, bool only,
                    TProgressRec& pr) { ReadWbmp(s, b, p, only, pr); });
  return 0;
}
