/*
 * Turns a row into differences from its neighbours, modulo 256, so that it deflates better.
 * FilterPngRow either runs the one filter asked for or tries all five and keeps the cheapest by
 * Cost. Predictions come from the unfiltered bytes in cur and prev, so out and scratch must not
 * overlap them.
 */
#include "formats/libs/pngfilter.h"

#include <cstdlib>
#include <cstring>

namespace {

enum : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Picks the neighbour nearest to a + b - c: for 50, 60 and 52, p is 58, the distances are 8, 2 and
// 6, and 60 wins. Ties go to a, then b, then c; a PNG decoder repeats this order, so changing it
// would corrupt the picture.
uint8_t PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Each filter writes rowBytes bytes to out; a missing row above counts as
// zeros.
void Sub(const uint8_t* cur, size_t n, size_t bpp, uint8_t* out) {
  std::memcpy(out, cur, bpp < n ? bpp : n);
  for (size_t i = bpp; i < n; ++i) out[i] = static_cast<uint8_t>(cur[i] - cur[i - bpp]);
}

void Up(const uint8_t* prev, const uint8_t* cur, size_t n, uint8_t* out) {
  if (!prev) return void(std::memcpy(out, cur, n));
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(cur[i] - prev[i]);
}

void Average(const uint8_t* prev, const uint8_t* cur, size_t n, size_t bpp, uint8_t* out) {
  for (size_t i = 0; i < n; ++i) {
    const int left = i >= bpp ? cur[i - bpp] : 0;
    const int up = prev ? prev[i] : 0;
    // The sum is an int, so 255 + 255 halves to 255 instead of wrapping first.
    out[i] = static_cast<uint8_t>(cur[i] - ((left + up) >> 1));
  }
}

void Paeth(const uint8_t* prev, const uint8_t* cur, size_t n, size_t bpp, uint8_t* out) {
  if (!prev) return Sub(cur, n, bpp, out);  // with zeros above, Paeth predicts the left byte
  const size_t head = bpp < n ? bpp : n;
  // The first pixel has nothing to its left, and Paeth with zeros there predicts the byte above.
  for (size_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(cur[i] - prev[i]);
  for (size_t i = bpp; i < n; ++i) out[i] = static_cast<uint8_t>(cur[i] - PaethPredictor(cur[i - bpp], prev[i], prev[i - bpp]));
}

uint64_t Cost(const uint8_t* row, size_t n) {
  uint64_t sum = 0;
  // Bytes count as signed distances from zero: 255 costs 1 and 128 costs 128.
  for (size_t i = 0; i < n; ++i) sum += row[i] < 128 ? row[i] : 256 - row[i];
  return sum;
}

}  // namespace

void FilterPngRow(TPngFilterChoice choice, const uint8_t* prev, const uint8_t* cur, size_t rowBytes, size_t bpp,
                  uint8_t* out, uint8_t* scratch) {
  uint8_t* data = out + 1;
  switch (choice) {
    case TPngFilterChoice::None:
      out[0] = kNone;
      std::memcpy(data, cur, rowBytes);
      return;
    case TPngFilterChoice::Sub:
      out[0] = kSub;
      Sub(cur, rowBytes, bpp, data);
      return;
    case TPngFilterChoice::Paeth:
      out[0] = kPaeth;
      Paeth(prev, cur, rowBytes, bpp, data);
      return;
    case TPngFilterChoice::Smallest: break;
  }
  // The candidates go to data (None) and the four scratch rows; the
  // cheapest one ends up in data.
  std::memcpy(data, cur, rowBytes);
  uint8_t* rows[5] = {data, scratch, scratch + rowBytes, scratch + 2 * rowBytes, scratch + 3 * rowBytes};
  Sub(cur, rowBytes, bpp, rows[kSub]);
  Up(prev, cur, rowBytes, rows[kUp]);
  Average(prev, cur, rowBytes, bpp, rows[kAverage]);
  Paeth(prev, cur, rowBytes, bpp, rows[kPaeth]);
  uint8_t best = kNone;
  uint64_t bestCost = Cost(rows[kNone], rowBytes);
  for (uint8_t f = kSub; f <= kPaeth; ++f) {
    const uint64_t c = Cost(rows[f], rowBytes);
    // Strictly less, so a tie keeps the lower filter number.
    if (c < bestCost) bestCost = c, best = f;
  }
  out[0] = best;
  if (best != kNone) std::memcpy(data, rows[best], rowBytes);
}
