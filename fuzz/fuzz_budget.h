// What every decoding fuzz target runs under: the decode budget the
// dispatcher opens for a load of this many bytes, and a pixel limit small
// enough that work linear in output pixels stays well inside the per-input
// timeout, so that a timeout points at work the input does not vouch for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/decodebudget.h"
#include "core/imagelimits.h"

constexpr int64_t kFuzzMaxPixels = int64_t{1} << 24;

class FuzzDecodeScope {
 public:
  explicit FuzzDecodeScope(size_t bytes) : budget_(static_cast<int64_t>(bytes)), scope_(budget_) {
    static const bool limited = (SetPxMaxImagePixels(kFuzzMaxPixels), true);
    (void)limited;
  }

 private:
  TPxDecodeBudget budget_;
  TPxDecodeBudgetScope scope_;
};
