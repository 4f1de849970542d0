// Turning one decoded TIFF row (samples as the file packs them) into the
// pixels of the image buffer, for every photometric/sample/bit layout the
// reader supports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/pxdefs.h"

class TPxMask;

enum class TTiffRowKind {
  Bilevel,       // 1 sample of 1 bit into px1bit
  Grey,          // 1 sample of 4 or 8 bits
  Grey16,        // 1 sample of 16 bits
  Rgb8,          // 3 or 4 samples of 8 bits (the fourth to the mask)
  Rgb16,         // 3 or 4 samples of 16 bits
  Rgb555,        // 1 sample of 16 bits: 5 bits per colour
  Palette,       // 1 sample of 1 to 8 bits, an index into the colour map
  PaletteAlpha,  // 2 samples of 8 bits: index and an extra sample (alpha when marked so)
  Cmyk8,         // 4 samples of 8 bits, ink amounts
  Lab8,          // 3 samples of 8 bits: L*, signed a*, signed b*
};

struct TTiffRowLayout {
  TTiffRowKind kind = TTiffRowKind::Rgb8;
  int32_t bits = 8, samples = 3;
  bool invert = false;      // WhiteIsZero grey, bilevel rows that need inverting, CCITT palette indexes
  bool bigEndian = false;   // byte order of 16-bit samples
  bool premultiplied = false;  // colours stored multiplied by their alpha (ExtraSamples 1)
  bool extraIsAlpha = false;   // the palette's extra sample is alpha (ExtraSamples 1 or 2), not unspecified data
  int grey16Shift = 8;      // 4 for the "Look@Molli v1.1" 12-bit rule
  std::vector<TColorRec> colorMap;
};

// Chooses the layout for a page, or answers the refusal message ("TIFF:
// 16-bit CMYK is not supported").
std::string ChooseTiffRowLayout(int photometric, int samples, int bits, bool ccitt, TTiffRowLayout& layout);

// Converts count pixels of a decoded row into dst (the buffer row at the
// block's first pixel: a byte pointer for px24bgr, or the row start plus a
// bit offset for px1bit). alpha, when not null, receives count alpha values.
void ConvertTiffRow(const TTiffRowLayout& layout, const uint8_t* src, int32_t count, uint8_t* dst, int32_t bitOffset,
                    uint8_t* alpha);
