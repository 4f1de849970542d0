// libFuzzer target: the GIF LZW decoder on arbitrary image data (the first
// three bytes choose the frame size and interlace), and the encoder and
// decoder round trip on the same bytes taken as pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/pxstream.h"
#include "formats/enginestartup.h"
#include "formats/raster/giflzw.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartImageEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t w = data[0] % 64, h = data[1] % 64;
  const bool interlaced = data[2] & 1;
  const int bits = 1 + (data[2] >> 1) % 8;
  {
    TPxMemoryStream s(data + 3, size - 3);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    GifLzwDecode(s, h, w, px.data(), interlaced);
    const int64_t pos = s.Position();
    if (pos < 0 || pos > s.Size()) std::abort();
  }
  // The bytes as pixels of the chosen depth survive encoding and decoding.
  const size_t n = size - 3;
  const int32_t width = static_cast<int32_t>(std::max<size_t>(1, n % 97));
  const int32_t height = static_cast<int32_t>(n / width);
  if (height == 0) return 0;
  std::vector<uint8_t> px(data + 3, data + 3 + static_cast<size_t>(width) * height);
  for (uint8_t& p : px) p &= static_cast<uint8_t>((1 << bits) - 1);
  TPxMemoryStream out;
  GifLzwEncode(out, height, width, bits, px.data(), interlaced);
  out.SetPosition(0);
  std::vector<uint8_t> back(px.size(), 0xEE);
  GifLzwDecode(out, height, width, back.data(), interlaced);
  if (back != px || out.Position() != out.Size()) std::abort();
  return 0;
}
