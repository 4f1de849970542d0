#include "processing/neuquant.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "processing/rowhelpers.h"

namespace {
constexpr int kCycles = 100;          // learning cycles (alpha and radius decrease per cycle)
constexpr int kBiasShift = 4;         // neuron components carry 4 extra bits
constexpr int kInitAlpha = 1024;      // learning rate, 10-bit fixed point
constexpr int kRadiusBias = 64;       // radius, 6-bit fixed point
constexpr int kRadiusDecrease = 30;   // radius loses 1/30 per cycle
constexpr int kRadPowerBias = 256;    // neighbour falloff, 8-bit fixed point
constexpr int kAlphaRadBias = kInitAlpha * kRadPowerBias;
constexpr int kFreqShift = 10;        // frequency decay 1/1024 per sample
constexpr int kBeta = 1 << 6;         // frequency gain of the closest neuron
constexpr int kBetaGamma = 1 << 16;   // bias loss of the closest neuron
}  // namespace

int TNeuQuant::SampleFactor(int64_t pixels) {
  if (pixels < 2000) return 1;
  double factor = static_cast<double>(pixels - 2000) * 13.0 / 148000.0 + 2.0;
  if (factor > 30.0) return 30;
  return std::clamp(RoundHalfEven(factor), 1, 30);
}

int TNeuQuant::PixelStep(int64_t bytes) {
  if (bytes % 499 != 0) return 499;
  if (bytes % 491 != 0) return 491;
  if (bytes % 487 != 0) return 487;
  return 503;
}

TNeuQuant::TNeuQuant(TPxBitmap& buffer, int32_t colors, TColorRec* palette)
    : n_(colors), network_(colors), freq_(colors), bias_(colors, 0), radPower_(colors / 8, 0) {
  for (int32_t i = 0; i < n_; ++i) {
    int32_t v = static_cast<int32_t>((static_cast<int64_t>(i) * 4096) / n_);
    network_[i] = Neuron{v, v, v, i};
    freq_[i] = 65536 / n_;
  }
  int64_t pixels = static_cast<int64_t>(buffer.Width()) * buffer.Height();
  sampleFactor_ = SampleFactor(pixels);
  int64_t samples = (pixels * 3) / (3 * sampleFactor_);
  Learn(GatherSamples(buffer, samples, PixelStep(pixels * 3)));

  for (int32_t i = 0; i < n_; ++i) {
    Neuron& neuron = network_[i];
    neuron.b /= 1 << kBiasShift;
    neuron.g /= 1 << kBiasShift;
    neuron.r /= 1 << kBiasShift;
    neuron.index = i;
    palette[i] = MakeRGB(static_cast<uint8_t>(neuron.r), static_cast<uint8_t>(neuron.g), static_cast<uint8_t>(neuron.b));
  }
  BuildIndex();
}

// The learning visits pixel 0, then every step-th pixel, wrapping around the
// pixel count. The visited pixels are copied out first so that a buffer in
// temporary-file storage is read row by row, in order, only once.
std::vector<TColorRec> TNeuQuant::GatherSamples(TPxBitmap& buffer, int64_t samples, int step) const {
  int32_t width = buffer.Width();
  int64_t pixels = static_cast<int64_t>(width) * buffer.Height();
  std::vector<TColorRec> out(static_cast<size_t>(samples));
  TRowAccessScope readOnly(buffer, pxRowRead);
  if (buffer.Location() != pxTempFile) {
    int64_t p = 0;
    for (auto& s : out) {
      s = reinterpret_cast<const TColorRec*>(buffer.RowPointer(static_cast<int32_t>(p / width)))[p % width];
      p = (p + step) % pixels;
    }
    return out;
  }
  std::vector<std::pair<int64_t, int64_t>> order(out.size());  // (pixel, sample)
  int64_t p = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = {p, static_cast<int64_t>(i)};
    p = (p + step) % pixels;
  }
  std::sort(order.begin(), order.end());
  int32_t loaded = -1;
  const TColorRec* row = nullptr;
  for (const auto& [pixel, sample] : order) {
    auto y = static_cast<int32_t>(pixel / width);
    if (y != loaded) {
      row = reinterpret_cast<const TColorRec*>(buffer.RowPointer(y));
      loaded = y;
    }
    out[sample] = row[pixel % width];
  }
  return out;
}

void TNeuQuant::Learn(const std::vector<TColorRec>& samples) {
  int alphaDecrease = 30 + (sampleFactor_ - 1) / 3;
  int64_t delta = std::max<int64_t>(static_cast<int64_t>(samples.size()) / kCycles, 1);
  int32_t alpha = kInitAlpha;
  int32_t radius = (n_ / 8) * kRadiusBias;
  auto radiusInNeurons = [&] {
    int rad = radius / kRadiusBias;
    return rad <= 1 ? 0 : rad;
  };
  auto fillPowers = [&](int rad) {
    for (int j = 0; j < rad; ++j) radPower_[j] = alpha * (((rad * rad - j * j) * kRadPowerBias) / (rad * rad));
  };
  int rad = radiusInNeurons();
  fillPowers(rad);

  int64_t done = 0;
  for (const TColorRec& s : samples) {
    int32_t b = s.b << kBiasShift, g = s.g << kBiasShift, r = s.r << kBiasShift;
    int winner = Contest(b, g, r);
    Neuron& w = network_[winner];
    w.b -= ((w.b - b) * alpha) / kInitAlpha;
    w.g -= ((w.g - g) * alpha) / kInitAlpha;
    w.r -= ((w.r - r) * alpha) / kInitAlpha;
    if (rad > 0) MoveNeighbours(rad, winner, b, g, r);
    if (++done % delta == 0) {
      alpha -= alpha / alphaDecrease;
      radius -= radius / kRadiusDecrease;
      rad = radiusInNeurons();
      fillPowers(rad);
    }
  }
}

// Finds the closest neuron and, with a bias against neurons that win often,
// the winner; updates frequencies and biases. Answers the winner.
int TNeuQuant::Contest(int32_t b, int32_t g, int32_t r) {
  int32_t bestDist = INT32_MAX, bestBiasDist = INT32_MAX;
  int best = 0, winner = 0;
  const Neuron* net = network_.data();
  int32_t* freq = freq_.data();
  int32_t* bias = bias_.data();
  for (int32_t i = 0; i < n_; ++i) {
    int32_t dist = std::abs(net[i].b - b) + std::abs(net[i].g - g) + std::abs(net[i].r - r);
    if (dist < bestDist) {
      bestDist = dist;
      best = i;
    }
    int32_t biasDist = dist - (bias[i] >> (16 - kBiasShift));
    if (biasDist < bestBiasDist) {
      bestBiasDist = biasDist;
      winner = i;
    }
    int32_t betaFreq = freq[i] >> kFreqShift;
    freq[i] -= betaFreq;
    bias[i] += betaFreq << kFreqShift;
  }
  freq[best] += kBeta;
  bias[best] -= kBetaGamma;
  return winner;
}

void TNeuQuant::MoveNeighbours(int rad, int winner, int32_t b, int32_t g, int32_t r) {
  int lo = std::max(winner - rad, -1);
  int hi = std::min(winner + rad, n_);
  auto move = [&](Neuron& p, int32_t power) {
    p.b -= (power * (p.b - b)) / kAlphaRadBias;
    p.g -= (power * (p.g - g)) / kAlphaRadBias;
    p.r -= (power * (p.r - r)) / kAlphaRadBias;
  };
  int j = winner + 1, k = winner - 1, m = 1;
  while (j < hi || k > lo) {
    int32_t power = radPower_[m++];
    if (j < hi) move(network_[j++], power);
    if (k > lo) move(network_[k--], power);
  }
}

// Sorts the neurons by green (selection sort, first minimum on ties) and
// builds the green index: greenIndex_[v] is where the search for a colour of
// green v starts.
void TNeuQuant::BuildIndex() {
  int32_t previous = 0, start = 0;
  for (int32_t i = 0; i < n_; ++i) {
    int32_t smallest = i;
    for (int32_t j = i + 1; j < n_; ++j) {
      if (network_[j].g < network_[smallest].g) smallest = j;
    }
    std::swap(network_[i], network_[smallest]);
    int32_t v = network_[i].g;
    if (v != previous) {
      greenIndex_[previous] = (start + i) / 2;
      for (int32_t j = previous + 1; j < v; ++j) greenIndex_[j] = i;
      previous = v;
      start = i;
    }
  }
  greenIndex_[previous] = (start + n_ - 1) / 2;
  for (int32_t j = previous + 1; j < 256; ++j) greenIndex_[j] = n_ - 1;
}

int TNeuQuant::MapColor(int r, int g, int b) const {
  int32_t bestDist = 1000;
  int result = -1;
  int32_t i = greenIndex_[g], j = i - 1;
  auto consider = [&](const Neuron& p, int32_t dist) {
    dist += std::abs(p.b - b);
    if (dist < bestDist) {
      dist += std::abs(p.r - r);
      if (dist < bestDist) {
        bestDist = dist;
        result = p.index;
      }
    }
  };
  while (i < n_ || j >= 0) {
    if (i < n_) {
      const Neuron& p = network_[i];
      int32_t dist = p.g - g;
      if (dist >= bestDist) {
        i = n_;
      } else {
        ++i;
        consider(p, std::abs(dist));
      }
    }
    if (j >= 0) {
      const Neuron& p = network_[j];
      int32_t dist = g - p.g;
      if (dist >= bestDist) {
        j = -1;
      } else {
        --j;
        consider(p, std::abs(dist));
      }
    }
  }
  return result;
}

// The neurons that can be nearest (city-block distance) to some colour of
// the cell: those whose distance to the cell's box does not exceed the
// smallest distance within which some neuron covers the whole box.
const int32_t* TNeuQuant::CellCandidates(int cell) const {
  if (cellStart_.empty()) cellStart_.assign(32768, -1);
  if (cellStart_[cell] < 0) {
    int lo[3] = {(cell & 31) << 3, ((cell >> 5) & 31) << 3, (cell >> 10) << 3};  // blue, green, red
    auto nearest = [&](int32_t v, int c) { return v < lo[c] ? lo[c] - v : v > lo[c] + 7 ? v - lo[c] - 7 : 0; };
    auto farthest = [&](int32_t v, int c) { return std::max(std::abs(v - lo[c]), std::abs(v - lo[c] - 7)); };
    int32_t bound = INT32_MAX;
    for (const Neuron& n : network_) bound = std::min(bound, farthest(n.b, 0) + farthest(n.g, 1) + farthest(n.r, 2));
    cellStart_[cell] = static_cast<int32_t>(candidates_.size());
    candidates_.push_back(0);
    for (int32_t pos = 0; pos < n_; ++pos) {
      const Neuron& n = network_[pos];
      if (nearest(n.b, 0) + nearest(n.g, 1) + nearest(n.r, 2) <= bound) candidates_.push_back(pos);
    }
    candidates_[cellStart_[cell]] = static_cast<int32_t>(candidates_.size()) - cellStart_[cell] - 1;
  }
  return &candidates_[cellStart_[cell]];
}

void TNeuQuant::MapRow(const uint8_t* bgr, int32_t count, int32_t* indexes) const {
  for (int32_t x = 0; x < count; ++x, bgr += 3) {
    int b = bgr[0], g = bgr[1], r = bgr[2];
    const int32_t* list = CellCandidates(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    int32_t start = greenIndex_[g];
    // Order in which the green-index search meets a position: start, then
    // alternately one below and one above.
    auto visit = [start](int32_t pos) { return pos >= start ? 2 * (pos - start) : 2 * (start - 1 - pos) + 1; };
    int32_t bestDist = INT32_MAX, bestVisit = INT32_MAX, best = 0;
    for (int32_t k = 1; k <= list[0]; ++k) {
      const Neuron& n = network_[list[k]];
      int32_t dist = std::abs(n.g - g) + std::abs(n.b - b) + std::abs(n.r - r);
      if (dist > bestDist) continue;
      int32_t order = visit(list[k]);
      if (dist < bestDist || order < bestVisit) {
        bestDist = dist;
        bestVisit = order;
        best = n.index;
      }
    }
    indexes[x] = best;
  }
}
