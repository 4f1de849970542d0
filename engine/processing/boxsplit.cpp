/*
 * Counts the pixels of a 24-bit image in a histogram with 5 bits per channel, cuts that colour
 * cube into boxes and turns each box's mean into a palette entry. The constructor does all of
 * this: each round takes the box with the largest error, tries a cut on every axis and keeps the
 * best. A box's index in boxes_ is also its palette index and the value in inverse_ that MapColor
 * returns.
 */
#include "processing/boxsplit.h"

#include "processing/rowhelpers.h"

namespace {
// Score of an axis that cannot be split; any real split scores below it.
constexpr double kNoSplit = 17523.6;
}  // namespace

TBoxSplitQuantizer::TBoxSplitQuantizer(TPxBitmap& buffer, int32_t colors, TColorRec* palette)
    : histogram_(32768, 0) {
  int32_t width = buffer.Width(), height = buffer.Height();
  pixels_ = static_cast<int64_t>(width) * height;
  {
    TRowAccessScope readOnly(buffer, pxRowRead);
    int32_t* hist = histogram_.data();
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* p = buffer.RowPointer(y);
      for (int32_t x = 0; x < width; ++x, p += 3) ++hist[CellOf(p[2] >> 3, p[1] >> 3, p[0] >> 3)];
    }
  }
  boxes_.reserve(colors);
  boxes_.emplace_back();
  Box& all = boxes_.front();
  all.count = pixels_;
  CountMarginals(all);
  ComputeStats(all);

  while (static_cast<int32_t>(boxes_.size()) < colors) {
    int worst = -1;
    double largest = 0.0;
    for (int i = 0; i < BoxCount(); ++i) {
      if (boxes_[i].error > largest) {
        largest = boxes_[i].error;
        worst = i;
      }
    }
    // No box has any error left, so the palette ends up with fewer entries than asked for.
    if (worst < 0) break;
    // A box that no axis can split gets error 0, so later rounds pass over it instead of picking
    // it forever.
    if (!SplitBox(worst)) boxes_[worst].error = 0.0;
  }

  for (int32_t k = 0; k < BoxCount(); ++k) {
    const Box& box = boxes_[k];
    // Means are in 5-bit units, so the highest possible entry is 31 * 8 = 248.
    palette[k] = MakeRGB(static_cast<uint8_t>(RoundHalfEven(box.mean[0]) * 8),
                         static_cast<uint8_t>(RoundHalfEven(box.mean[1]) * 8),
                         static_cast<uint8_t>(RoundHalfEven(box.mean[2]) * 8));
  }
  BuildInverseMap();
}

// Needs hist and a non-zero count that agree. The error is the squared deviation from the mean,
// summed over the channels and divided by the pixels of the whole image, so populous boxes weigh
// more: two pixels at 0 and 2 in one channel give 4 - 1 * 1 * 2 = 2, in an image of 8 pixels 0.25.
void TBoxSplitQuantizer::ComputeStats(Box& box) const {
  box.error = 0.0;
  for (int c = 0; c < 3; ++c) {
    int64_t sum = 0, squares = 0;
    for (int v = 0; v < 32; ++v) {
      sum += v * box.hist[c][v];
      squares += static_cast<int64_t>(v) * v * box.hist[c][v];
    }
    double count = static_cast<double>(box.count);
    double mean = static_cast<double>(sum) / count;
    box.mean[c] = mean;
    box.error += static_cast<double>(squares) - mean * mean * count;
  }
  box.error = box.error / static_cast<double>(pixels_);
}

// Recounts the three marginal histograms from the 3-D histogram over the
// box's bounds.
void TBoxSplitQuantizer::CountMarginals(Box& box) const {
  for (auto& channel : box.hist)
    for (auto& h : channel) h = 0;
  for (int r = box.lower[0]; r < box.upper[0]; ++r) {
    for (int g = box.lower[1]; g < box.upper[1]; ++g) {
      const int32_t* cell = &histogram_[CellOf(r, g, 0)];
      for (int b = box.lower[2]; b < box.upper[2]; ++b) {
        int32_t n = cell[b];
        if (!n) continue;
        box.hist[0][r] += n;
        box.hist[1][g] += n;
        box.hist[2][b] += n;
      }
    }
  }
}

// Shrinks the bounds to the first and one past the last non-empty value.
void TBoxSplitQuantizer::Narrow(Box& box) {
  for (int c = 0; c < 3; ++c) {
    int lo = box.lower[c], hi = box.upper[c];
    while (lo < hi && box.hist[c][lo] == 0) ++lo;
    while (hi > lo && box.hist[c][hi - 1] == 0) --hi;
    box.lower[c] = lo;
    box.upper[c] = hi;
  }
}

bool TBoxSplitQuantizer::SplitAxis(const Box& box, int axis, Split& parts) const {
  int lo = box.lower[axis], hi = box.upper[axis];
  if (hi == lo + 1) return false;
  const int64_t* h = box.hist[axis];
  double m = box.mean[axis];
  int64_t count = box.count;
  // Cuts are tried only from halfway between lower bound and mean to halfway between mean and
  // upper bound: 0, 10 and 32 give 5 to 21.
  int a = RoundHalfEven((lo + m) / 2.0);
  int b = RoundHalfEven((m + hi) / 2.0);
  int64_t left = 0;
  for (int v = lo; v < a; ++v) left += h[v];
  double t = 0.0, best = -1.0;
  int cut = a;
  int64_t bestLeft = count;
  for (int v = a; v <= b && v < 32; ++v) {
    left += h[v];
    // All pixels are on the left already; going on would divide by count - left = 0.
    if (left == count) break;
    t += static_cast<double>(h[v] * v) / static_cast<double>(count);
    double d = m - t;
    double value = static_cast<double>(left) / static_cast<double>(count - left) * (d * d);
    if (value > best) {
      best = value;
      cut = v;
      bestLeft = left;
    }
  }
  // bestLeft still equals count when no cut was scored and is 0 when no pixel lies at or below the
  // cut; either way one half would be empty.
  if (bestLeft == 0 || count - bestLeft == 0) return false;
  parts.left = box;
  parts.left.upper[axis] = cut + 1;
  parts.left.count = bestLeft;
  CountMarginals(parts.left);
  parts.right = box;
  parts.right.lower[axis] = cut + 1;
  parts.right.count = count - bestLeft;
  // The halves share no cells, so the right marginals follow by subtraction without another walk
  // through the histogram.
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 32; ++v) parts.right.hist[c][v] = box.hist[c][v] - parts.left.hist[c][v];
  Narrow(parts.left);
  Narrow(parts.right);
  ComputeStats(parts.left);
  ComputeStats(parts.right);
  return true;
}

// Splits box index along the axis whose halves have the least total error;
// the box keeps the lower half and a new box takes the upper half.
bool TBoxSplitQuantizer::SplitBox(int index) {
  Split parts[3];
  double score[3];
  for (int axis = 0; axis < 3; ++axis) {
    score[axis] = SplitAxis(boxes_[index], axis, parts[axis])
                      ? parts[axis].left.error + parts[axis].right.error
                      : kNoSplit;
  }
  for (int axis = 0; axis < 3; ++axis) {
    bool lowest = score[axis] <= score[(axis + 1) % 3] && score[axis] <= score[(axis + 2) % 3];
    if (score[axis] < kNoSplit && lowest) {
      boxes_[index] = parts[axis].left;
      boxes_.push_back(parts[axis].right);
      return true;
    }
  }
  return false;
}

// Boxes do not overlap, so their order is irrelevant here. Cells trimmed off by Narrow hold no
// pixels and keep entry 0.
void TBoxSplitQuantizer::BuildInverseMap() {
  for (int32_t k = 0; k < BoxCount(); ++k) {
    const Box& box = boxes_[k];
    for (int r = box.lower[0]; r < box.upper[0]; ++r)
      for (int g = box.lower[1]; g < box.upper[1]; ++g)
        for (int b = box.lower[2]; b < box.upper[2]; ++b) inverse_[CellOf(r, g, b)] = static_cast<uint8_t>(k);
  }
}
