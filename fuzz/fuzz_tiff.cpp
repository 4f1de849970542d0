// libFuzzer target: the TIFF reader on arbitrary bytes, for the first and
// second page, in parameters-only mode and with automatic orientation.
#include <tuple>

#include "formats/enginestartup.h"
#include "formats/tiff/tiffcodec.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartImageEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool orient = size % 2 == 1;
  for (const auto& [page, paramsOnly, autoOrient] :
       {std::tuple{0, false, orient}, {1, false, false}, {0, true, false}})
    FuzzReadOnce(data, size, paramsOnly, [page = page, autoOrient = autoOrient](TPxStream& s, TPxBitmap& b, TIOParams& p,
                                                            std::unique_ptr<TPxMask>& mask, bool only,
                                                            TProgressRec& pr) {
      p.TiffPageIndex = page;
      p.TiffAutoOrient = autoOrient;
      int32_t pages = 0;
      LoadTiffFromStream(b, s, pages, false, false, true, mask, only, pr, p);
    });
  return 0;
}
