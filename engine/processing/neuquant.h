// The NeuQuant palette builder (Anthony Dekker's self-organising Kohonen
// network): N neurons learn the image's colours from a subsample of its
// pixels; colours are then mapped through an index of the neurons sorted by
// green. Used for palettes of 128 colours and more.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/pxbitmap.h"

class TNeuQuant {
 public:
  // Learns colors neurons (at least 8) from a px24bgr buffer with at least
  // one pixel and writes palette entries 0 .. colors-1.
  TNeuQuant(TPxBitmap& buffer, int32_t colors, TColorRec* palette);

  // The palette index of the neuron closest to a colour.
  int MapColor(int r, int g, int b) const;

  // Sample factor for an image of this many pixels: 1 below 2000 pixels,
  // then growing to at most 30 (one pixel in 30 learnt).
  static int SampleFactor(int64_t pixels);
  // Distance in pixels between two consecutive samples.
  static int PixelStep(int64_t bytes);

 private:
  struct Neuron {
    int32_t b, g, r, index;
  };

  std::vector<TColorRec> GatherSamples(TPxBitmap& buffer, int64_t samples, int step) const;
  void Learn(const std::vector<TColorRec>& samples);
  int Contest(int32_t b, int32_t g, int32_t r);
  void MoveNeighbours(int rad, int winner, int32_t b, int32_t g, int32_t r);
  void BuildIndex();

  int32_t n_;
  int sampleFactor_;
  std::vector<Neuron> network_;
  std::vector<int32_t> freq_, bias_, radPower_;
  std::array<int32_t, 256> greenIndex_{};
};
