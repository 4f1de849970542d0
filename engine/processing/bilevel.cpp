#include "processing/bilevel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "processing/colorhash.h"
#include "processing/pixelread.h"
#include "processing/rowhelpers.h"

const uint8_t kDitherMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

namespace {

// Progress of the bilevel row loops: rows done x 100 / (height + 0.5).
void StepProgress(TProgressRec& progress, int32_t done, int32_t height) {
  NotifyRowProgress(progress.callback, progress.sender, done, height + 0.5);
}

// Packs one row of 1-bit output; white(x) decides each pixel.
template <class White>
void PackRow(int32_t width, uint8_t* bits, White white) {
  int32_t full = width >> 3;
  for (int32_t k = 0; k < full; ++k) {
    int32_t x = k << 3;
    unsigned byte = 0;
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) byte = (byte << 1) | (white(x + j, j) ? 1u : 0u);
    bits[k] = static_cast<uint8_t>(byte);
  }
  int32_t rest = width & 7;
  if (rest) {
    int32_t x = full << 3;
    unsigned byte = 0;
    for (int j = 0; j < rest; ++j) byte |= (white(x + j, j) ? 1u : 0u) << (7 - j);
    bits[full] = static_cast<uint8_t>(byte);
  }
}

}  // namespace

void DitherRow(const uint8_t* levels, int32_t width, int32_t y, uint8_t* bits) {
  uint8_t limit[8];
  for (int j = 0; j < 8; ++j) limit[j] = kDitherMatrix[j][y & 7];
  PackRow(width, bits, [&](int32_t x, int j) { return levels[x] > limit[j]; });
}

void ThresholdRow(const uint8_t* greys, int32_t width, int threshold, uint8_t* bits) {
  PackRow(width, bits, [&](int32_t x, int) { return greys[x] >= threshold; });
}

namespace {

// The grey level that all but at most 1 in 100 pixels share, or -1.
int NearlyUniformLevel(const std::array<int64_t, 256>& levels, int64_t pixels) {
  const auto top = std::max_element(levels.begin(), levels.end());
  if ((pixels - *top) * 100 > pixels) return -1;
  return static_cast<int>(top - levels.begin());
}

}  // namespace

int MeanGreyThreshold(TPxBitmap& source) {
  int32_t width = source.Width(), height = source.Height();
  if (width <= 0 || height <= 0) return GrayLevel(128, 128, 128);
  TRowAccessScope scope(source, pxRowRead);
  std::vector<TColorRec> colors(width);
  int64_t sum[3] = {0, 0, 0};
  std::array<int64_t, 256> levels{};
  for (int32_t y = 0; y < height; ++y) {
    ReadRowColors(source.PixelFormat(), source.Palette(), source.RowPointer(y), width, colors.data());
    int64_t row[3] = {0, 0, 0};
    for (const TColorRec& c : colors) {
      row[0] += c.r;
      row[1] += c.g;
      row[2] += c.b;
      ++levels[GrayLevel(c.r, c.g, c.b)];
    }
    for (int i = 0; i < 3; ++i) sum[i] += row[i] / width;
  }
  // When (nearly) every pixel shares one level, the mean sits on that level
  // and the truncated averages can put it at or below it, which would turn
  // a black page with a few white specks white. The shared level decides
  // instead, against mid grey: a dark one stays black (the threshold just
  // above it), a light one white (the threshold at it); the few other
  // pixels fall on either side of it.
  if (const int level = NearlyUniformLevel(levels, static_cast<int64_t>(width) * height); level >= 0)
    return level < 128 ? level + 1 : level;
  return GrayLevel(static_cast<int>(sum[0] / height), static_cast<int>(sum[1] / height),
                   static_cast<int>(sum[2] / height));
}

namespace {

// Fills dest as the px1bit image of source, one row at a time: the grey
// levels of each source row go through pack(greys, width, y, bits).
template <class Pack>
void GreyRowsToBits(TPxBitmap& source, TPxBitmap& dest, TProgressRec& progress, Pack pack) {
  int32_t width = source.Width(), height = source.Height();
  dest.AllocateImage(width, height, px1bit);
  if (!dest.HasPixels()) return;
  TRowAccessScope readOnly(source, pxRowRead);
  TRowAccessScope writeOnly(dest, pxRowWrite);
  std::vector<TColorRec> colors(width);
  std::vector<uint8_t> greys(width);
  int32_t rowLength = dest.RowLength();
  for (int32_t y = 0; y < height; ++y) {
    ReadRowGreys(source.PixelFormat(), source.Palette(), source.RowPointer(y), width, colors.data(), greys.data());
    uint8_t* bits = dest.RowPointer(y);
    std::memset(bits, 0, rowLength);
    pack(greys.data(), width, y, bits);
    StepProgress(progress, y + 1, height);
  }
}

}  // namespace

void ThresholdConvert(TPxBitmap& source, TPxBitmap& dest, int threshold, TProgressRec& progress) {
  if (source.PixelFormat() == px1bit) {
    dest.CopyFrom(source);
    return;
  }
  if (threshold == -1) threshold = MeanGreyThreshold(source);
  GreyRowsToBits(source, dest, progress, [threshold](const uint8_t* greys, int32_t width, int32_t, uint8_t* bits) {
    ThresholdRow(greys, width, threshold, bits);
  });
}

void OrderedDitherConvert(TPxBitmap& source, TPxBitmap& dest, TProgressRec& progress) {
  GreyRowsToBits(source, dest, progress, [](uint8_t* greys, int32_t width, int32_t y, uint8_t* bits) {
    for (int32_t x = 0; x < width; ++x) greys[x] >>= 2;
    DitherRow(greys, width, y, bits);
  });
}

void TakeBilevelPixels(TPxBitmap& buffer, TPxBitmap& bits) {
  uint8_t method = buffer.BilevelMethod;
  buffer.DropAlphaPlane();
  buffer.CopyFrom(bits);
  buffer.BilevelMethod = method;
}

void ThresholdToBilevel(TPxBitmap& buffer, int threshold, TProgressRec& progress) {
  if (buffer.PixelFormat() != px24bgr) return;
  TPxBitmap bits;
  ThresholdConvert(buffer, bits, threshold, progress);
  TakeBilevelPixels(buffer, bits);
}

void OrderedDitherToBilevel(TPxBitmap& buffer, TProgressRec& progress) {
  if (buffer.PixelFormat() != px24bgr) return;
  int32_t width = buffer.Width(), height = buffer.Height();
  TPxBitmap bits;
  bits.AllocateImage(width, height, px1bit);
  if (bits.HasPixels()) {
    TRowAccessScope readOnly(buffer, pxRowRead);
    TRowAccessScope writeOnly(bits, pxRowWrite);
    int32_t rowLength = bits.RowLength();
    for (int32_t y = 0; y < height; ++y) {
      // level div 4 > M  <=>  21 R + 71 G + 8 B >= 400 (M + 1)
      unsigned limit[8];
      for (int j = 0; j < 8; ++j) limit[j] = 400u * (kDitherMatrix[j][y & 7] + 1u);
      const uint8_t* p = buffer.RowPointer(y);
      uint8_t* out = bits.RowPointer(y);
      std::memset(out, 0, rowLength);
      PackRow(width, out, [&](int32_t x, int j) {
        const uint8_t* px = p + 3 * x;
        unsigned b = px[0], g = px[1], r = px[2];
        return ((21 * r + 71 * g + 8 * b) >= limit[j]) | ((r > 250) & (g > 250) & (b > 250));
      });
      StepProgress(progress, y + 1, height);
    }
  }
  TakeBilevelPixels(buffer, bits);
}

std::unique_ptr<TPxBitmap> TwoColorsToBilevel(TPxBitmap& source, TColorRec& first, TColorRec& second) {
  int32_t width = source.Width(), height = source.Height();
  TPixelFormat format = source.PixelFormat();
  auto bits = std::make_unique<TPxBitmap>();
  bits->AllocateImage(width, height, px1bit);
  TColorHash colors;
  if (bits->HasPixels()) {
    TRowAccessScope readOnly(source, pxRowRead);
    TRowAccessScope writeOnly(*bits, pxRowWrite);
    std::vector<TColorRec> row(width);
    int32_t rowLength = bits->RowLength();
    for (int32_t y = 0; y < height && colors.Count() <= 2; ++y) {
      const uint8_t* src = format == pxNone ? nullptr : source.RowPointer(y);
      ReadRowColors(format, source.Palette(), src, width, row.data());
      uint8_t* out = bits->RowPointer(y);
      std::memset(out, 0, rowLength);
      for (int32_t x = 0; x < width; ++x) {
        const TColorRec& c = row[x];
        uint32_t key = (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) | c.b;
        if (colors.Add(key)) (colors.Count() == 1 ? first : second) = c;
        if (!(c == first)) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  if (colors.Count() != 2) return nullptr;
  // Grey value of each colour, rounded halves to even, in exact integers.
  auto value = [](const TColorRec& c) {
    int sum = 21 * c.r + 71 * c.g + 8 * c.b;
    int q = sum / 100, rem = sum % 100;
    return (rem > 50 || (rem == 50 && (q & 1))) ? q + 1 : q;
  };
  if (value(second) < value(first)) {
    TRowAccessScope readWrite(*bits, pxRowReadWrite);
    int32_t rowLength = bits->RowLength();
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* out = bits->RowPointer(y);
      for (int32_t i = 0; i < rowLength; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    }
    std::swap(first, second);
  }
  return bits;
}
