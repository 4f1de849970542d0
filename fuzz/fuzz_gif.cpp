// libFuzzer target: the GIF reader on arbitrary bytes, for the first and
// the second frame and in parameters-only mode.
#include <utility>

#include "formats/enginestartup.h"
#include "formats/raster/gifcodec.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartImageEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const auto& [frame, paramsOnly] : {std::pair{0, false}, {1, false}, {0, true}})
    FuzzReadOnce(data, size, paramsOnly, [frame = frame](TPxStream& s, TPxBitmap& b, TIOParams& p,
                                                 std::unique_ptr<TPxMask>& mask, bool only, TProgressRec& pr) {
      p.GifFrameIndex = frame;
      int32_t frames = 0;
      ReadGif(s, b, frames, false, mask, only, pr, p);
    });
  return 0;
}
