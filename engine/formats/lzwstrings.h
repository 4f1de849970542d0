// The string table of the LZW encoders (GIF and TIFF): an open-addressing
// hash of (prefix code, next byte) pairs to codes, 5003 slots with the
// probe step counted down from the complement distance. Both encoders key
// a string as byte * 4096 + prefix, so one table serves them.
#pragma once

#include <cstdint>

class TLzwStringTable {
 public:
  static constexpr int kSlots = 5003;  // prime, about 80 % occupied at 4096 codes

  TLzwStringTable() { Clear(); }

  void Clear() {
    for (int32_t& k : keys_) k = -1;
  }

  // Looks the string (prefix, byte) up. Answers its code, or -1 with slot_
  // left at the free slot where Add stores it.
  int Find(int prefix, int byte) {
    key_ = (byte << 12) + prefix;
    int i = (byte << 4) ^ prefix;
    if (keys_[i] == key_) return codes_[i];
    if (keys_[i] >= 0) {
      const int step = i == 0 ? 1 : kSlots - i;
      do {
        i -= step;
        if (i < 0) i += kSlots;
        if (keys_[i] == key_) return codes_[i];
      } while (keys_[i] >= 0);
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
  int32_t keys_[kSlots];
  uint16_t codes_[kSlots];
  int32_t key_ = 0;
  int slot_ = 0;
};
