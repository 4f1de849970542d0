// libFuzzer target: the PNG reader on arbitrary bytes, with and without the
// background report, in full and parameters-only mode.
#include <utility>

#include "formats/enginestartup.h"
#include "formats/libs/pngcodec.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartImageEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const auto& [background, paramsOnly] : {std::pair{false, false}, {true, false}, {false, true}})
    FuzzReadOnce(data, size, paramsOnly, [background = background](TPxStream& s, TPxBitmap& b, TIOParams& p,
                                                      std::unique_ptr<TPxMask>& mask, bool only, TProgressRec& pr) {
      LoadPngFromStream(s, b, p, background, mask, only, pr);
    });
  return 0;
}
