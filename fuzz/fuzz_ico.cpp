// libFuzzer target: the icon and cursor readers and content tests on
// arbitrary bytes; the first byte picks the image index.
#include "formats/enginestartup.h"
#include "formats/raster/icocodec.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartImageEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int index = data[0] % 4;
  ++data, --size;
  TPxMemoryStream a(data, size), b(data, size);
  IsIco(a);
  IsCur(b);
  for (int mode = 0; mode < 4; ++mode)
    FuzzReadOnce(data, size, mode == 3, [&](TPxStream& s, TPxBitmap& bm, TIOParams& p, std::unique_ptr<TPxMask>& m,
                                            bool only, TProgressRec& pr) {
      p.IcoImageIndex = p.CurImageIndex = index;
      if (mode == 2) ReadCur(s, bm, p, false, m, pr, only, 0);
      else ReadIco(s, bm, p, mode == 1, m, pr, only, 0);
    });
  return 0;
}
