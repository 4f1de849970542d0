// The string table of the LZW encoders (GIF and TIFF): an open-addressing
// hash of (prefix code, next byte) pairs to codes. Both encoders key a
// string as byte * 4096 + prefix, so one table serves them.
//
// The table has four times the slots the 4096 codes can fill, so probes
// stay short, and each entry carries the generation it was made in: a clear
// code starts a new generation instead of wiping the table, which matters
// for data that barely compresses and clears every few thousand pixels.
#pragma once

#include <cstdint>
#include <cstring>

class TLzwStringTable {
 public:
  static constexpr int kSlotBits = 14;
  static constexpr uint32_t kSlots = 1u << kSlotBits;

  TLzwStringTable() { Wipe(); }

  // Forgets every string (a clear code).
  void Clear() {
    if (++generation_ == kGenerations) Wipe();
  }

  // Looks the string (prefix, byte) up. Answers its code, or -1 with the
  // free slot remembered for Add.
  int Find(int prefix, int byte) {
    const uint32_t string = (static_cast<uint32_t>(byte) << 12) | static_cast<uint32_t>(prefix);
    key_ = (generation_ << 20) | string;
    uint32_t i = (string * 2654435761u) >> (32 - kSlotBits);
    for (;;) {
      const uint32_t k = keys_[i];
      if (k == key_) return codes_[i];
      if ((k >> 20) != generation_) break;  // empty, or left from before a clear
      i = (i + 1) & (kSlots - 1);
    }
    slot_ = i;
    return -1;
  }

  // Stores the string last looked up (and not found) under code.
  void Add(int code) {
    keys_[slot_] = key_;
    codes_[slot_] = static_cast<uint16_t>(code);
  }

 private:
  static constexpr uint32_t kGenerations = 1u << 12;  // what fits above the 20 bits of a string

  void Wipe() {
    std::memset(keys_, 0, sizeof keys_);
    generation_ = 1;
  }

  uint32_t keys_[kSlots];
  uint16_t codes_[kSlots];
  uint32_t generation_ = 1;
  uint32_t key_ = 0;
  uint32_t slot_ = 0;
};
