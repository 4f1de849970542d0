// libFuzzer target: content detection on arbitrary bytes, from the start
// and from an offset given by the first byte; the position must come back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/formatdetect.h"
#include "core/pxstream.h"
#include "formats/enginestartup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartImageEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPxMemoryStream stream(data, size);
  FindStreamFormat(stream);
  if (stream.Position() != 0) std::abort();
  const int64_t offset = size ? data[0] % (size + 1) : 0;
  stream.SetPosition(offset);
  FindStreamFormat(stream);
  if (stream.Position() != offset) std::abort();
  return 0;
}
