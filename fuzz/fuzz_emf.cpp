// libFuzzer target: the EMF reader and player of our metafile renderer on
// arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_metafile.h"
#include "platform/metafile/emfpicture.h"
#include "platform/platformservices.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartPlatformServices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  FuzzMetafileDraw(OpenEmf(data, size, error));
  return 0;
}
