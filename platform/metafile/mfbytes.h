// Bounded little-endian reading of one metafile record: every read past the
// record's end answers zero and marks the reader failed, so a short record
// can never read neighbouring memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class TMfBytes {
 public:
  TMfBytes() = default;
  TMfBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Size() const { return size_; }
  const uint8_t* Data() const { return data_; }
  bool Ok() const { return ok_; }
  // Marks the record too short for what it claims; answers false.
  bool MarkShort() { return ok_ = false; }
  // Whether count items of itemSize bytes fit from offset on.
  bool Has(size_t offset, size_t count, size_t itemSize) const {
    if (offset > size_) return false;
    return itemSize == 0 || count <= (size_ - offset) / itemSize;
  }
  // The bytes [offset, offset + length) when they lie inside, else null.
  const uint8_t* Span(size_t offset, size_t length) const {
    return Has(offset, length, 1) ? data_ + offset : nullptr;
  }
  uint8_t U8(size_t at) { return Has(at, 1, 1) ? data_[at] : Bad<uint8_t>(); }
  uint16_t U16(size_t at) {
    if (!Has(at, 1, 2)) return Bad<uint16_t>();
    return static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8));
  }
  int16_t I16(size_t at) { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(size_t at) {
    if (!Has(at, 1, 4)) return Bad<uint32_t>();
    return static_cast<uint32_t>(data_[at]) | (static_cast<uint32_t>(data_[at + 1]) << 8) |
           (static_cast<uint32_t>(data_[at + 2]) << 16) | (static_cast<uint32_t>(data_[at + 3]) << 24);
  }
  int32_t I32(size_t at) { return static_cast<int32_t>(U32(at)); }
  float F32(size_t at) {
    const uint32_t bits = U32(at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

 private:
  template <typename T>
  T Bad() {
    ok_ = false;
    return T{};
  }
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool ok_ = true;
};
