// TPxBitmap::ConvertPixelFormat: changes the pixel format of a buffer in
// place, converting every pixel.
#include <cstring>
#include <vector>

#include "core/platformbitmap.h"
#include "core/pxbitmap.h"
#include "processing/bilevel.h"
#include "processing/pixelread.h"
#include "processing/quantizer.h"
#include "processing/rowhelpers.h"

namespace {

// Stores the low 16 bits of v with the low byte first, the same order the px16grey case of
// ConvertRow reads back.
void Put16(uint8_t* row, int32_t x, uint32_t v) {
  row[2 * x] = static_cast<uint8_t>(v);
  row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
}

void PutFloat(uint8_t* row, int32_t x, double v) {
  float f = static_cast<float>(v);
  std::memcpy(row + 4 * x, &f, 4);
}

float GetFloat(const uint8_t* row, int32_t x) {
  float f;
  std::memcpy(&f, row + 4 * x, 4);
  return f;
}

// Scales 0..1 to 0..65535 and cuts the fraction, so 0.5 gives 32767. The negated test also sends
// NaN to 0, and the upper bound is checked before the cast because an out-of-range cast is
// undefined.
uint32_t Float16(float f) {
  double v = 65535.0 * static_cast<double>(f);
  if (!(v > 0.0)) return 0;
  return v >= 65535.0 ? 65535u : static_cast<uint32_t>(v);
}

// One row to px8grey, px16grey, px24bgr, px32f, or to px8pal from a
// 1-bit or grey source (the index is the bit or the grey level).
void ConvertRow(TPixelFormat from, const TColorRec* palette, const uint8_t* src, TPixelFormat to, uint8_t* dst,
                int32_t width, std::vector<TColorRec>& colors) {
  TColorRec* c = colors.data();
  switch (to) {
    case px24bgr:
      ReadRowColors(from, palette, src, width, reinterpret_cast<TColorRec*>(dst));
      return;
    case px8grey:
      ReadRowGreys(from, palette, src, width, c, dst);
      return;
    case px8pal:
      if (from == px1bit) {
        for (int32_t x = 0; x < width; ++x) dst[x] = RowBit(src, x);
      } else {
        ReadRowColors(from, palette, src, width, c);
        for (int32_t x = 0; x < width; ++x) dst[x] = c[x].r;
      }
      return;
    case px16grey:
      switch (from) {
        case px1bit:
          for (int32_t x = 0; x < width; ++x) Put16(dst, x, RowBit(src, x) ? 65535 : 0);
          return;
        case px8grey:
          // The grey level becomes the high byte and the low byte is zero, so 255 gives 65280 and
          // not 65535.
          for (int32_t x = 0; x < width; ++x) Put16(dst, x, src[x] * 256u);
          return;
        case px32f:
          for (int32_t x = 0; x < width; ++x) Put16(dst, x, Float16(GetFloat(src, x)));
          return;
        default:
          ReadRowColors(from, palette, src, width, c);
          // The weights add up to 256000, so white gives 255 * 256000 / 1000 = 65280, matching the
          // px8grey case. The largest sum, 65280000, fits in 32 bits.
          for (int32_t x = 0; x < width; ++x) Put16(dst, x, (54272u * c[x].r + 182528u * c[x].g + 19200u * c[x].b) / 1000u);
          return;
      }
    case px32f:
      switch (from) {
        case px1bit:
          for (int32_t x = 0; x < width; ++x) PutFloat(dst, x, RowBit(src, x) ? 1.0 : 0.0);
          return;
        case px8grey:
          for (int32_t x = 0; x < width; ++x) PutFloat(dst, x, src[x] / 255.0);
          return;
        case px16grey:
          for (int32_t x = 0; x < width; ++x) PutFloat(dst, x, (src[2 * x] | (src[2 * x + 1] << 8)) / 65535.0);
          return;
        default:
          ReadRowColors(from, palette, src, width, c);
          for (int32_t x = 0; x < width; ++x) PutFloat(dst, x, (0.2126 * c[x].r + 0.7152 * c[x].g + 0.0722 * c[x].b) / 255.0);
          return;
      }
    default:
      return;
  }
}

// Fills dest as the px1bit image of source by the given bilevel method.
void BilevelConvert(TPxBitmap& source, TPxBitmap& dest, uint8_t method) {
  // An empty record has no callback and no abort flag, so the conversion neither reports progress
  // nor can be cancelled through it.
  TProgressRec none;
  if (method == 0) OrderedDitherConvert(source, dest, none);
  else ThresholdConvert(source, dest, -1, none);
}

}  // namespace

// Works in place by setting the old pixels aside, reshaping the buffer and converting row by row.
// It returns unchanged when either format is pxNone or both are equal.
void TPxBitmap::ConvertPixelFormat(TPixelFormat target) {
  // The wrapped bitmap may have been reshaped from outside; the format and size read below must be
  // its present ones.
  Sync();
  TPixelFormat source = pixelFormat_;
  if (target == source || target == pxNone || source == pxNone) return;
  int32_t width = width_, height = height_;

  if (location_ == pxTBitmap) {
    // The platform bitmap holds 1, 8 or 24 bits: only black and white and
    // colour convert pixels; other requests only record the format.
    if (source == px1bit && target == px24bgr) {
      // SetFormat zeroes the platform pixels, so the bits are copied out first. Their row length
      // is kept as well, because SetFormatFields replaces rowLength_ with that of the 24-bit rows.
      std::vector<uint8_t> bits(static_cast<size_t>(rowLength_) * height);
      for (int32_t y = 0; y < height; ++y) std::memcpy(&bits[static_cast<size_t>(rowLength_) * y], RowPointer(y), rowLength_);
      int32_t bitRow = rowLength_;
      platform_->SetFormat(width, height, 24);
      SetFormatFields(width, height, px24bgr);
      palette_.clear();
      RebuildRowTable();
      for (int32_t y = 0; y < height; ++y) ReadRowColors(px1bit, nullptr, &bits[static_cast<size_t>(bitRow) * y], width, reinterpret_cast<TColorRec*>(RowPointer(y)));
    } else if (source == px24bgr && target == px1bit) {
      TPxBitmap bits;
      BilevelConvert(*this, bits, BilevelMethod);
      platform_->SetFormat(width, height, 1);
      // SetFormat fills in a palette only when PaletteCount is zero, so black and white are set
      // here whatever the bitmap held before.
      platform_->Palette[0] = TColorRec{0, 0, 0};
      platform_->Palette[1] = TColorRec{255, 255, 255};
      platform_->PaletteCount = 2;
      SetFormatFields(width, height, px1bit);
      RebuildRowTable();
      TRowAccessScope readOnly(bits, pxRowRead);
      for (int32_t y = 0; y < height; ++y) std::memcpy(RowPointer(y), bits.RowPointer(y), rowLength_);
    } else {
      SetFormatFields(width, height, target);
    }
    return;
  }

  if (!HasPixels()) {
    SetFormatFields(width, height, target);
    return;
  }

  // Move the pixels aside; the alpha plane stays as it is. A storage
  // failure of the old pixels carries over to the converted ones.
  const std::string prior = storeError_;
  // AllocateImage resets alpha_, so the plane is held here until the converted pixels are in
  // place.
  std::unique_ptr<TPxBitmap> alpha = std::move(alpha_);
  TPxBitmap old;
  SwapStorage(old);
  // The swap left this object with the fresh bitmap's location and access. Restoring them lets
  // AllocateStorage start from the place the image had.
  location_ = old.location_;
  RowAccess = old.RowAccess;

  if (target == px1bit) {
    BilevelConvert(old, *this, BilevelMethod);
  } else {
    SetFormatFields(width, height, target);
    // The new pixel size may push the image across MemoryThreshold, so the location may change.
    // For px8pal this call also sizes palette_ to the 256 entries used below.
    AllocateStorage(false);
    TRowAccessScope readOnly(old, pxRowRead);
    TRowAccessScope writeOnly(*this, pxRowWrite);
    if (target == px8pal && source == px24bgr) {
      TPxQuantizer quantizer(old, palette_.data(), 256);
      for (int32_t y = 0; y < height; ++y) {
        uint8_t* dst = RowPointer(y);
        // A file row opened for writing only still holds the bytes of the previous row, so it is
        // cleared, padding included, before being filled.
        std::memset(dst, 0, rowLength_);
        quantizer.MapRow(old.RowPointer(y), width, dst);
      }
    } else {
      if (target == px8pal) {
        // Grey sources get a ramp in which entry i is grey level i, so the index equals the level.
        // A 1-bit source needs just entries 0 and 1.
        for (int i = 0; i < 256; ++i) palette_[i] = source == px1bit ? TColorRec{} : MakeRGB(i, i, i);
        if (source == px1bit) palette_[1] = MakeRGB(255, 255, 255);
      }
      std::vector<TColorRec> colors(width);
      for (int32_t y = 0; y < height; ++y) {
        uint8_t* dst = RowPointer(y);
        std::memset(dst, 0, rowLength_);
        ConvertRow(source, old.Palette(), old.RowPointer(y), target, dst, width, colors);
      }
    }
  }
  // Both access scopes have ended by now. The earlier failure is noted again because allocating an
  // image clears storeError_; failures met while reading the old rows are added after it.
  NoteStorageError(prior);
  NoteStorageError(old.storeError_);
  alpha_ = std::move(alpha);
}
