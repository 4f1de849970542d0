/*
 * Scales a bitmap to an exact pixel size in one of three ways: equal sizes are copied, 1-bit
 * images go through NearestBits, and 24-bit images take two passes, first across and then down.
 * IconSpan picks the source elements behind one destination position and Combine turns them into
 * one value; both passes use this pair. The first pass reads rows through SourceRow, which
 * interleaves colour and alpha, and leaves rows of the new width in mid. The second reads mid and
 * splits colour and alpha again. Both passes cut their results to whole bytes.
 */
#include "formats/raster/icoresize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/pxbitmap.h"

namespace {

constexpr int32_t kOne = 131072;

// Nearest neighbour for 1-bit images.
std::unique_ptr<TPxBitmap> NearestBits(TPxBitmap& src, int32_t w2, int32_t h2) {
  const int32_t w = src.Width(), h = src.Height();
  auto out = std::make_unique<TPxBitmap>();
  out->SetLocation(pxInMemory);
  out->AllocateImage(w2, h2, px1bit);
  std::vector<uint8_t> in(static_cast<size_t>(src.RowLength()));
  for (int32_t y = 0; y < h2; ++y) {
    // The 64-bit product keeps y * h from overflowing, and as y < h2 the result stays below h.
    // From 8 rows to 3, the rows taken are 0, 2 and 5.
    src.ReadRow(static_cast<int32_t>(static_cast<int64_t>(y) * h / h2), in.data());
    uint8_t* o = out->RowPointer(y);
    // Pixels are only ORed in below, so the row has to start at 0.
    std::memset(o, 0, static_cast<size_t>(out->RowLength()));
    for (int32_t x = 0; x < w2; ++x) {
      const int64_t sx = static_cast<int64_t>(x) * w / w2;
      if ((in[sx >> 3] >> (7 - (sx & 7))) & 1) o[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  return out;
}

// Combines the source elements of a span: the integer mean of first..last,
// or the interpolation between first and its neighbour.
template <typename Get>
int Combine(const TIconSpan& s, int32_t srcLen, Get get) {
  if (s.interpolate) {
    const int a = get(s.first), b = get(std::min(s.first + 1, srcLen - 1));
    // With a = 10, b = 20 and a fraction of 65536 this gives 15. The product is at most 255 *
    // 131071, which fits an int.
    return a + (b - a) * s.fraction / kOne;
  }
  int sum = 0;
  for (int32_t k = s.first; k <= s.last; ++k) sum += get(k);
  return sum / (s.last - s.first + 1);
}

// The source row y as channels of bytes: blue, green, red (and alpha);
// transparent pixels grey.
void SourceRow(TPxBitmap& src, TPxBitmap* alpha, int32_t y, int channels, std::vector<uint8_t>& bgr,
               std::vector<uint8_t>& row) {
  const int32_t w = src.Width();
  src.ReadRow(y, bgr.data());
  std::vector<uint8_t> a;
  if (alpha) {
    a.resize(static_cast<size_t>(alpha->RowLength()));
    alpha->ReadRow(y, a.data());
  }
  for (int32_t x = 0; x < w; ++x) {
    uint8_t* o = &row[static_cast<size_t>(x) * channels];
    std::memcpy(o, &bgr[3 * static_cast<size_t>(x)], 3);
    if (!alpha) continue;
    const uint8_t v = alpha->PixelFormat() == px1bit ? ((a[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0) : a[x];
    o[3] = v;
    // A hidden colour would otherwise bleed into its neighbours in the averages. The alpha byte in
    // o[3] stays as it is.
    if (v == 0) std::memset(o, 128, 3);
  }
}

}  // namespace

TIconSpan IconSpan(int32_t j, int32_t srcLen, int32_t dstLen) {
  const double d = static_cast<double>(dstLen) / srcLen;
  TIconSpan s;
  const double pos = j / d;
  s.first = static_cast<int32_t>(pos);
  if (d > 1) {
    s.interpolate = true;
    // From 2 to 4 elements, position 1 lies at 0.5: first is 0 and the fraction 65536.
    s.fraction = static_cast<int32_t>((pos - s.first) * kOne);
    s.last = s.first;
  } else {
    // The small addition keeps a quotient that lands just below a whole number from being cut to
    // the one before.
    s.last = static_cast<int32_t>(std::min(j + 1, dstLen - 1) / d + 0.0000000001);
    s.last = std::clamp(s.last, s.first, srcLen - 1);
  }
  return s;
}

std::unique_ptr<TPxBitmap> ResizeForIcon(TPxBitmap& src, int32_t w2, int32_t h2) {
  const int32_t w = src.Width(), h = src.Height();
  if (w == w2 && h == h2) {
    auto copy = std::make_unique<TPxBitmap>();
    copy->SetLocation(pxInMemory);
    copy->CopyFrom(src);
    return copy;
  }
  // 1-bit images leave here, before the alpha plane is looked at.
  if (src.PixelFormat() == px1bit) return NearestBits(src, w2, h2);

  TPxBitmap* alpha = src.HasAlphaPlane() ? src.AlphaPlane() : nullptr;
  const int channels = alpha ? 4 : 3;
  // Across: every source row to w2 pixels.
  std::vector<TIconSpan> across(static_cast<size_t>(w2));
  // The spans across are the same for every row, so they are worked out once.
  for (int32_t j = 0; j < w2; ++j) across[j] = IconSpan(j, w, w2);
  std::vector<uint8_t> mid(static_cast<size_t>(w2) * h * channels);
  std::vector<uint8_t> bgr(static_cast<size_t>(src.RowLength())), row(static_cast<size_t>(w) * channels);
  for (int32_t y = 0; y < h; ++y) {
    SourceRow(src, alpha, y, channels, bgr, row);
    uint8_t* o = &mid[static_cast<size_t>(y) * w2 * channels];
    for (int32_t j = 0; j < w2; ++j)
      for (int c = 0; c < channels; ++c)
        o[j * channels + c] = static_cast<uint8_t>(
            Combine(across[j], w, [&](int32_t k) { return row[static_cast<size_t>(k) * channels + c]; }));
  }
  // Down: rows of the first pass to h2 rows.
  auto out = std::make_unique<TPxBitmap>();
  out->SetLocation(pxInMemory);
  out->AllocateImage(w2, h2, px24bgr);
  TPxBitmap* outAlpha = alpha ? out->AlphaPlane() : nullptr;
  const size_t midRow = static_cast<size_t>(w2) * channels;
  for (int32_t j = 0; j < h2; ++j) {
    const TIconSpan s = IconSpan(j, h, h2);
    uint8_t* o = out->RowPointer(j);
    uint8_t* a = outAlpha ? outAlpha->RowPointer(j) : nullptr;
    for (int32_t x = 0; x < w2; ++x)
      for (int c = 0; c < channels; ++c) {
        const uint8_t v = static_cast<uint8_t>(
            Combine(s, h, [&](int32_t k) { return mid[static_cast<size_t>(k) * midRow + x * channels + c]; }));
        if (c < 3) o[3 * x + c] = v;
        else a[x] = v;
      }
  }
  if (outAlpha) outAlpha->IsFull = false;
  return out;
}
