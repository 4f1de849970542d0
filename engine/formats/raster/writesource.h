// The pixels a raster writer encodes: the buffer itself when its format
// suits the output depth, otherwise a converted copy (the caller's buffer
// is never changed).
#pragma once

#include <memory>
#include <vector>

#include "core/pxbitmap.h"
#include "core/pxdefs.h"

class TPxQuantizer;

class TWriteSource {
 public:
  // bilevel: the output is 1-bit. A colour buffer then goes through the
  // two-colour conversion (bit 0 the darker colour, kept in Dark and Light)
  // or, with more colours, the engine's 1-bit conversion. For other output
  // depths a 1-bit buffer is widened to 24-bit.
  TWriteSource(TPxBitmap& buffer, bool bilevel);
  ~TWriteSource();
  TPxBitmap& Image() { return copy_ ? *copy_ : buffer_; }

  // The two colours of the bilevel image (black and white unless the
  // two-colour conversion found others).
  TColorRec Dark, Light;

  // Builds a palette of colours entries with the quantizer for Image().
  TPxQuantizer& Quantize(int colours);
  std::vector<TColorRec> Palette;

 private:
  TPxBitmap& buffer_;
  std::unique_ptr<TPxBitmap> copy_;
  std::unique_ptr<TPxQuantizer> quantizer_;
};
