// The string table of the LZW encoders (GIF and TIFF): an open-addressing
// hash of (prefix code, next byte) pairs to codes. Both encoders key a
// string as byte * 4096 + prefix, so one table serves them.
//
// A slot holds the 20-bit string and its 12-bit code in one 32-bit word (0
// is empty: no string ever gets code 0). The 8192 slots, twice what the
// 4096 codes can fill, take 32 KiB: the whole table stays in the
// processor's first-level cache, which is what the per-pixel lookup costs.
#pragma once

#include <cstdint>
#include <cstring>

class TLzwStringTable {
 public:
  static constexpr int kSlotBits = 13;
  static constexpr uint32_t kSlots = 1u << kSlotBits;

  TLzwStringTable() { Clear(); }

  // Forgets every string (a clear code).
  void Clear() { std::memset(slots_, 0, sizeof slots_); }

  // Looks the string (prefix, byte) up. Answers its code, or -1 with the
  // free slot remembered for Add.
  int Find(int prefix, int byte) {
    const uint32_t string = (static_cast<uint32_t>(byte) << 12) | static_cast<uint32_t>(prefix);
    uint32_t i = (string * 2654435761u) >> (32 - kSlotBits);
    for (uint32_t e; (e = slots_[i]) != 0; i = (i + 1) & (kSlots - 1)) {
      if ((e >> 12) == string) return static_cast<int>(e & 0xFFF);
    }
    string_ = string;
    slot_ = i;
    return -1;
  }

  // Stores the string last looked up (and not found) under code (1..4095).
  void Add(int code) { slots_[slot_] = (string_ << 12) | static_cast<uint32_t>(code); }

 private:
  uint32_t slots_[kSlots];
  uint32_t string_ = 0;
  uint32_t slot_ = 0;
};
