// The JPEG markers kept from a read and written back on save: an ordered
// list of marker codes (the second marker byte, e.g. 225 for APP1) with
// their payloads, without marker and length bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TPxMarkerList {
 public:
  // A JPEG segment length field is 16 bits.
  static constexpr size_t kMaxDataLength = 65535;

  int Count() const { return static_cast<int>(items_.size()); }
  // Code, payload and payload length at index; 0, nullptr and 0 when the
  // index is out of range.
  uint8_t MarkerCode(int index) const;
  const uint8_t* MarkerData(int index) const;
  size_t MarkerLength(int index) const;
  // The first index holding code, or -1.
  int IndexOf(uint8_t code) const;

  // Appends a copy of length bytes; false (nothing added) when the payload
  // exceeds kMaxDataLength.
  bool Append(uint8_t code, const uint8_t* data, size_t length);
  // Replaces the marker at index with a copy of the new payload; false when
  // the index is out of range or the payload too long.
  bool Replace(int index, uint8_t code, size_t length, const uint8_t* data);
  // Removes the marker at index; an index out of range does nothing.
  void Delete(int index);
  void Clear() { items_.clear(); }

 private:
  struct TMarker {
    uint8_t code = 0;
    std::vector<uint8_t> data;
  };
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  std::vector<TMarker> items_;
};
