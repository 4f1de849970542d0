// libFuzzer target: the TIFF LZW row decoder on arbitrary strip data (the
// first byte chooses the row size), and the encoder and decoder round trip
// on the same bytes taken as rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/pxstream.h"
#include "formats/enginestartup.h"
#include "formats/tiff/tifflzw.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartImageEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t rowSize = 1 + data[0] % 48;
  const size_t n = size - 1;
  {
    // The strip in a block of its exact size, so that a read past it shows.
    std::unique_ptr<uint8_t[]> strip(new uint8_t[n ? n : 1]);
    if (n) std::memcpy(strip.get(), data + 1, n);
    void* state = nullptr;
    uint32_t sum = 0;
    for (int r = 0; r < 200; ++r) {
      const uint8_t* row = DecodeLzwRow(strip.get(), n, rowSize, &state);
      if (!row) break;
      sum += row[0] + row[rowSize - 1];
    }
    DecodeLzwRow(nullptr, 0, rowSize, &state);
    if (state) std::abort();
    volatile uint32_t sink = sum;
    (void)sink;
  }
  const size_t rows = n / static_cast<size_t>(rowSize);
  if (rows == 0) return 0;
  TPxMemoryStream out;
  void* enc = nullptr;
  for (size_t r = 0; r < rows; ++r) EncodeLzwRow(data + 1 + r * rowSize, rowSize, &out, &enc);
  EncodeLzwRow(nullptr, 0, &out, &enc);
  void* dec = nullptr;
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* row = DecodeLzwRow(out.Data(), out.Bytes().size(), rowSize, &dec);
    if (!row || std::memcmp(row, data + 1 + r * rowSize, rowSize) != 0) std::abort();
  }
  DecodeLzwRow(nullptr, 0, rowSize, &dec);
  return 0;
}
