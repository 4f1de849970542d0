/*
 * Maps the colours of a 24-bit image to palette indexes. The TPxQuantizer constructor settles on
 * one mode, trying the grey ramp, then the image's own colours, then a box split or a network, and
 * lookups follow that mode, nearly all through ForEachIndex with a sink that stores the result.
 * ReduceColors builds the palette from the whole image before it rewrites any row, since the
 * builders need the unreduced pixels.
 */
#include "processing/quantizer.h"

#include <algorithm>

#include "processing/boxsplit.h"
#include "processing/neuquant.h"
#include "processing/rowhelpers.h"

namespace {

// Pixels are stored blue, green, red, so the bytes 10 20 30 (hex) give 0x302010. The top byte
// stays zero, which leaves 0xFFFFFFFF free to mean "no previous colour" in the loops below.
inline uint32_t KeyOf(const uint8_t* bgr) {
  return (static_cast<uint32_t>(bgr[2]) << 16) | (static_cast<uint32_t>(bgr[1]) << 8) | bgr[0];
}

}  // namespace

bool IsGrayImage(TPxBitmap& buffer) {
  if (buffer.PixelFormat() != px24bgr) return false;
  int32_t width = buffer.Width(), height = buffer.Height();
  TRowAccessScope readOnly(buffer, pxRowRead);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = buffer.RowPointer(y);
    for (int32_t x = 0; x < width; ++x, p += 3) {
      if (p[0] != p[1] || p[1] != p[2]) return false;
    }
  }
  return true;
}

TPxQuantizer::TPxQuantizer(TPxBitmap& buffer, TColorRec* palette, int32_t colors)
    : TPxQuantizer(buffer, palette, colors, nullptr) {}

TPxQuantizer::TPxQuantizer(TPxBitmap& buffer, TColorRec* palette, int32_t colors, uint8_t* indexes)
    : colorCount_(colors), palette_(palette) {
  // After this return mode_ stays None: lookups answer 0 and ReduceRow changes nothing.
  if (buffer.PixelFormat() != px24bgr || colors < 1 || !palette) return;
  // Tested before the exact search so that a grey pixel's index is its level: grey 200 maps to
  // 200, not to its order of appearance.
  if (colors == 256 && IsGrayImage(buffer)) {
    for (int i = 0; i < 256; ++i) palette[i] = MakeRGB(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
    isGreyRamp_ = true;
    mode_ = TMode::GreyRamp;
    usedColors_ = 256;
    return;
  }
  // Indexes are bytes, so larger palettes get no index output. A search that gives up may leave
  // indexes partly filled, and indexesWritten_ then stays false.
  if (CollectExactColors(buffer, colors <= 256 ? indexes : nullptr)) {
    indexesWritten_ = indexes && colors <= 256;
    isExact_ = true;
    mode_ = TMode::Exact;
    return;
  }
  if (colors < 128) {
    method_ = qmBoxSplit;
    mode_ = TMode::BoxSplit;
    boxes_ = std::make_unique<TBoxSplitQuantizer>(buffer, colors, palette);
    usedColors_ = boxes_->BoxCount();
  } else {
    method_ = qmNetwork;
    mode_ = TMode::Network;
    network_ = std::make_unique<TNeuQuant>(buffer, colors, palette);
    usedColors_ = colors;
  }
}

// Defined here because the header only forward-declares the two builders, and unique_ptr needs the
// complete types to delete them.
TPxQuantizer::~TPxQuantizer() = default;

// Collects the distinct colours, rows from the top and pixels from the
// left, in order of first appearance; gives up at the (N+1)th colour, in
// which case the palette is left untouched.
bool TPxQuantizer::CollectExactColors(TPxBitmap& buffer, uint8_t* indexes) {
  if (colorCount_ >= 65535) return false;
  auto table = std::make_unique<TExactColorTable>();
  std::vector<TColorRec> found;
  int32_t width = buffer.Width(), height = buffer.Height();
  TRowAccessScope readOnly(buffer, pxRowRead);
  uint32_t last = 0xFFFFFFFFu;
  int index = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = buffer.RowPointer(y);
    uint8_t* out = indexes ? indexes + static_cast<size_t>(width) * y : nullptr;
    for (int32_t x = 0; x < width; ++x, p += 3) {
      const uint32_t key = KeyOf(p);
      if (key != last) {
        last = key;
        index = table->Find(key);
        if (index < 0) {
          // Checked before adding, so exactly colorCount_ colours still pass: with a limit of 2,
          // the third new colour ends the search.
          if (static_cast<int32_t>(found.size()) == colorCount_) return false;
          index = static_cast<int>(found.size());
          table->Add(key, index);
          found.push_back(TColorRec{p[0], p[1], p[2]});
        }
      }
      if (out) out[x] = static_cast<uint8_t>(index);
    }
  }
  for (size_t i = 0; i < found.size(); ++i) palette_[i] = found[i];
  usedColors_ = static_cast<int32_t>(found.size());
  exact_ = std::move(table);
  return true;
}

// Find is negative for a colour not in the table; such a colour gets index 0.
int TPxQuantizer::ExactIndex(uint32_t key) const { return std::max(0, exact_->Find(key)); }

template <class Sink>
void TPxQuantizer::ForEachIndex(const uint8_t* bgr, int32_t count, Sink sink) const {
  const uint8_t* p = bgr;
  switch (mode_) {
    case TMode::GreyRamp:
      for (int32_t x = 0; x < count; ++x, p += 3) sink(x, p[2]);
      break;
    case TMode::Exact: {
      // Neighbouring pixels often share a colour: ask the table only on a change.
      uint32_t last = 0xFFFFFFFFu;
      int index = 0;
      for (int32_t x = 0; x < count; ++x, p += 3) {
        const uint32_t key = KeyOf(p);
        if (key != last) {
          last = key;
          index = ExactIndex(key);
        }
        sink(x, index);
      }
      break;
    }
    case TMode::BoxSplit:
      for (int32_t x = 0; x < count; ++x, p += 3) sink(x, boxes_->MapColor(p[2], p[1], p[0]));
      break;
    case TMode::Network: {
      int32_t indexes[256];
      // Batches keep the index array small and on the stack: a row of 600 pixels goes as 256, 256
      // and 88.
      for (int32_t done = 0; done < count; done += 256) {
        int32_t n = std::min<int32_t>(count - done, 256);
        network_->MapRow(bgr + 3 * static_cast<size_t>(done), n, indexes);
        for (int32_t x = 0; x < n; ++x) sink(done + x, indexes[x]);
      }
      break;
    }
    case TMode::None:
      for (int32_t x = 0; x < count; ++x) sink(x, 0);
      break;
  }
}

int TPxQuantizer::MapColor(uint32_t rgb) const {
  if (mode_ == TMode::Network) return network_->MapColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  uint8_t bgr[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)};
  int index = 0;
  ForEachIndex(bgr, 1, [&](int32_t, int i) { index = i; });
  return index;
}

void TPxQuantizer::MapRow(const uint8_t* bgr, int32_t count, uint8_t* indexes) const {
  ForEachIndex(bgr, count, [&](int32_t x, int i) { indexes[x] = static_cast<uint8_t>(i); });
}

// Works in place: ForEachIndex reads a pixel, or a whole network batch, before the sink overwrites
// it. The cast relies on TColorRec having the three-byte layout of a pixel.
void TPxQuantizer::ReduceRow(uint8_t* bgr, int32_t count) const {
  if (mode_ == TMode::None || mode_ == TMode::GreyRamp || mode_ == TMode::Exact) return;  // already palette colours
  auto* pixels = reinterpret_cast<TColorRec*>(bgr);
  ForEachIndex(bgr, count, [&](int32_t x, int i) { pixels[x] = palette_[i]; });
}

void ReduceColors(TPxBitmap& buffer, int32_t colors, TColorRec* palette, const TProgressEvent& progress,
                  void* sender) {
  if (buffer.PixelFormat() != px24bgr) return;
  // Declared before the quantizer so that it is destroyed after it; the quantizer keeps a pointer
  // to the palette.
  std::vector<TColorRec> own;
  if (!palette) {
    own.resize(colors > 0 ? colors : 0);
    palette = own.data();
  }
  TPxQuantizer quantizer(buffer, palette, colors);
  int32_t width = buffer.Width(), height = buffer.Height();
  TRowAccessScope readWrite(buffer, pxRowReadWrite);
  for (int32_t y = 0; y < height; ++y) {
    quantizer.ReduceRow(buffer.RowPointer(y), width);
    // The extra half keeps the last report below 100: for two rows the calls give 40 and 80.
    NotifyRowProgress(progress, sender, y + 1, height + 0.5);
  }
}
