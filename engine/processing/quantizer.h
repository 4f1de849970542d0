// TPxQuantizer: the palette of at most N colours for a 24-bit image and the
// mapping of its colours to palette indexes. The palette is the image's own
// colours when there are few enough, the grey ramp for a grey image at
// N = 256, a box split of the colour histogram below 128 colours, and the
// NeuQuant network from 128 colours on.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/progress.h"
#include "core/pxbitmap.h"
#include "processing/exactcolors.h"

class TBoxSplitQuantizer;
class TNeuQuant;

class TPxQuantizer {
 public:
  enum : int { qmNetwork = 0, qmBoxSplit = 1 };

  // Builds the palette of a px24bgr buffer into palette[0 .. colors-1];
  // entries beyond the colours found stay as they were. The palette area
  // must outlive the quantizer. Other pixel formats build nothing.
  TPxQuantizer(TPxBitmap& buffer, TColorRec* palette, int32_t colors);
  // The same; when the palette is the image's own colours, the palette
  // index of every pixel (width x height bytes, rows from the top) is also
  // written to indexes while the colours are collected, saving writers a
  // second pass (IndexesWritten tells). Palettes of at most 256 colours.
  TPxQuantizer(TPxBitmap& buffer, TColorRec* palette, int32_t colors, uint8_t* indexes);
  ~TPxQuantizer();
  TPxQuantizer(const TPxQuantizer&) = delete;
  TPxQuantizer& operator=(const TPxQuantizer&) = delete;

  // Palette index of a colour 0x00RRGGBB of the image.
  int MapColor(uint32_t rgb) const;
  // Palette indexes of count px24bgr pixels (for palettes of up to 256
  // colours): the answers of MapColor, found faster for whole rows.
  void MapRow(const uint8_t* bgr, int32_t count, uint8_t* indexes) const;
  // Replaces each of count px24bgr pixels by its palette colour.
  void ReduceRow(uint8_t* bgr, int32_t count) const;

  // 0 network, 1 box split: the builder used when neither the image's own
  // colours nor the grey ramp made the palette.
  int Method() const { return method_; }
  bool IsGreyRamp() const { return isGreyRamp_; }
  // True when the palette is the image's own colours in order of first appearance.
  bool IsExact() const { return isExact_; }
  bool IndexesWritten() const { return indexesWritten_; }
  int32_t ColorCount() const { return colorCount_; }
  // Palette entries the quantizer filled.
  int32_t UsedColors() const { return usedColors_; }

 private:
  enum class TMode { None, GreyRamp, Exact, BoxSplit, Network };
  bool CollectExactColors(TPxBitmap& buffer, uint8_t* indexes);
  int ExactIndex(uint32_t key) const;
  template <class Sink>
  void ForEachIndex(const uint8_t* bgr, int32_t count, Sink sink) const;

  int method_ = qmNetwork;
  TMode mode_ = TMode::None;
  std::unique_ptr<TNeuQuant> network_;
  std::unique_ptr<TBoxSplitQuantizer> boxes_;
  bool isGreyRamp_ = false;
  bool isExact_ = false;
  bool indexesWritten_ = false;
  int32_t colorCount_;
  int32_t usedColors_ = 0;
  TColorRec* palette_;
  std::unique_ptr<TExactColorTable> exact_;  // the image's own colours, in exact mode
};

// True for a px24bgr buffer whose every pixel has red = green = blue.
bool IsGrayImage(TPxBitmap& buffer);

// Replaces every pixel of a px24bgr buffer by its colour in a palette of at
// most colors entries (palette may be none: a temporary one is used).
// Progress after each row: rows done x 100 / (height + 0.5).
void ReduceColors(TPxBitmap& buffer, int32_t colors, TColorRec* palette, const TProgressEvent& progress = {},
                  void* sender = nullptr);
