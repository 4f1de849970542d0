// PNG row filters (None, Sub, Up, Average, Paeth) and the choice among them
// for one row.
#pragma once

#include <cstddef>
#include <cstdint>

// Which filter the rows of one picture get.
enum class TPngFilterChoice : uint8_t {
  None,
  Sub,
  Paeth,
  // Per row, the filter whose output has the smallest sum of absolute
  // signed bytes (the usual estimate of what deflates best).
  Smallest,
};

// Filters one row. prev is the unfiltered row above (null for the first
// row of the picture), cur the row itself, both of rowBytes bytes; bpp is
// the bytes per complete pixel (1 for depths below 8). out receives the
// filter type byte and rowBytes filtered bytes. scratch holds 4 * rowBytes
// bytes when choice is Smallest (unused otherwise).
void FilterPngRow(TPngFilterChoice choice, const uint8_t* prev, const uint8_t* cur, size_t rowBytes, size_t bpp,
                  uint8_t* out, uint8_t* scratch);
