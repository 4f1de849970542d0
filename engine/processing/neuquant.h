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

  // The palette index of the neuron closest to a colour: the search starts
  // at the neurons of the colour's green and walks outwards, alternately up
  // and down, until green alone is farther than the best match.
  int MapColor(int r, int g, int b) const;
  // MapColor for count px24bgr pixels, with the same answers: each 8 x 8 x 8
  // cell of colours keeps the few neurons that can be nearest to one of its
  // colours, and among the nearest the one the search above meets first wins.
  void MapRow(const uint8_t* bgr, int32_t count, int32_t* indexes) const;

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
  const int32_t* CellCandidates(int cell) const;

  int32_t n_;
  int sampleFactor_;
  std::vector<Neuron> network_;
  std::vector<int32_t> freq_, bias_, radPower_;
  std::array<int32_t, 256> greenIndex_{};
  // Candidate lists of the colour cells, built on first use: cellStart_[cell]
  // is the offset of the cell's list in candidates_ (a count, then sorted
  // network positions), or -1.
  mutable std::vector<int32_t> cellStart_;
  mutable std::vector<int32_t> candidates_;
};
