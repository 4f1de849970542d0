// libFuzzer target: the Targa reader on arbitrary bytes, with and without
// a mask, in full and parameters-only mode, and its content test.
#include "formats/enginestartup.h"
#include "formats/raster/tgacodec.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartImageEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPxMemoryStream probe(data, size);
  IsTga(probe);
  for (int mode = 0; mode < 3; ++mode)
    FuzzReadOnce(data, size, mode == 2, [mode](TPxStream& s, TPxBitmap& b, TIOParams& p, std::unique_ptr<TPxMask>& m,
                                               bool only, TProgressRec& pr) {
      ReadTga(s, b, p, mode == 1, m, only, pr, 0);
    });
  return 0;
}
