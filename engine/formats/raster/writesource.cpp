/*
 * Picks the pixels a writer encodes and builds palettes for them: the constructor converts into a
 * copy only where buffer and output differ in being 1-bit, and Quantize works on that result.
 */
#include "formats/raster/writesource.h"

#include "core/ioparamblocks.h"
#include "processing/bilevel.h"
#include "processing/quantizer.h"

namespace {

std::unique_ptr<TPxBitmap> ConvertedCopy(TPxBitmap& buffer, TPixelFormat format) {
  auto copy = std::make_unique<TPxBitmap>();
  copy->CopyFrom(buffer);
  copy->ConvertPixelFormat(format);
  return copy;
}

}  // namespace

TWriteSource::TWriteSource(TPxBitmap& buffer, bool bilevel) : Dark(kPxBlack), Light(kPxWhite), buffer_(buffer) {
  const bool isBits = buffer.PixelFormat() == px1bit;
  if (bilevel && !isBits) {
    copy_ = TwoColorsToBilevel(buffer, Dark, Light);
    if (!copy_) {
      Dark = kPxBlack;
      Light = kPxWhite;
      copy_ = ConvertedCopy(buffer, px1bit);
    }
  } else if (!bilevel && isBits) {
    copy_ = ConvertedCopy(buffer, px24bgr);
  }
}

TWriteSource::~TWriteSource() = default;

TPxQuantizer& TWriteSource::Quantize(int colours) {
  // The palette gets its size first because the quantizer is handed its address. A second call
  // destroys the earlier quantizer, so references to it end there.
  Palette.assign(static_cast<size_t>(colours), TColorRec{});
  quantizer_ = std::make_unique<TPxQuantizer>(Image(), Palette.data(), colours);
  return *quantizer_;
}
