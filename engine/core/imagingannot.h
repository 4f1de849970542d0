// TIFF annotation objects kept from a read: an ordered list of opaque byte
// blocks that the engine carries but does not interpret.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TPxImagingAnnot {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // The block at index (0 <= index < Count()).
  const std::vector<uint8_t>& Item(int index) const { return items_.at(static_cast<size_t>(index)); }
  // Appends a copy of length bytes.
  void Add(const uint8_t* data, size_t length) { items_.emplace_back(data, data + length); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::vector<uint8_t>> items_;
};
