// The exact colours of an image and their palette positions, found by
// direct lookup: the red and green bytes of a colour pick a block of 256
// entries (one per blue value), made only for the red-green pairs that
// occur. Two loads per pixel, and a few hundred small blocks at most for a
// palette image.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TExactColorTable {
 public:
  TExactColorTable() : blocks_(65536) {}

  // Position of a colour key 0x00RRGGBB, or -1 when it is not listed.
  int Find(uint32_t key) const {
    const uint16_t* block = blocks_[key >> 8].get();
    return block ? block[key & 255] - 1 : -1;
  }
  // Lists a colour that is not listed yet at position (below 65535).
  void Add(uint32_t key, int position) {
    std::unique_ptr<uint16_t[]>& block = blocks_[key >> 8];
    if (!block) block.reset(new uint16_t[256]());
    block[key & 255] = static_cast<uint16_t>(position + 1);
  }

 private:
  std::vector<std::unique_ptr<uint16_t[]>> blocks_;  // entry: position + 1, 0 = absent
};
