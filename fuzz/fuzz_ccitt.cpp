// libFuzzer target: each CCITT row decoder (modified Huffman, Group 3 1-D
// and 2-D, Group 4, both fill orders) on arbitrary strip data held in a
// block of its exact size, so that a read past the strip shows. The first
// two bytes choose the mode, fill order and row width.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/tiff/tiffccitt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const TCcittMode modes[] = {TCcittMode::ModifiedHuffman, TCcittMode::Group3, TCcittMode::Group3TwoD,
                              TCcittMode::Group4};
  const TCcittMode mode = modes[data[0] & 3];
  const bool reverse = (data[0] & 4) != 0;
  const int32_t width = 1 + data[1] * 13;
  const size_t n = size - 2;
  std::unique_ptr<uint8_t[]> strip(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(strip.get(), data + 2, n);
  TCcittDecoder decoder(strip.get(), n, width, mode, reverse);
  std::vector<uint8_t> row(static_cast<size_t>((width + 7) / 8));
  uint32_t sum = 0;
  for (int r = 0; r < 64; ++r) {
    decoder.DecodeRow(row.data());
    sum += row[0] + row.back();
    if (decoder.BitPosition() > n * 8) __builtin_trap();
  }
  volatile uint32_t sink = sum;
  (void)sink;
  return 0;
}
