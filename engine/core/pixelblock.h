// The memory block of an image held in memory: zeroed, and for large images
// mapped so that the system can back it with huge pages. A 36 MB picture
// then costs a few dozen page faults instead of thousands, which is most of
// the time a fast decoder spends outside its own loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

class TPxPixelBlock {
 public:
  TPxPixelBlock() = default;
  ~TPxPixelBlock() { Release(); }
  TPxPixelBlock(const TPxPixelBlock&) = delete;
  TPxPixelBlock& operator=(const TPxPixelBlock&) = delete;
  void Swap(TPxPixelBlock& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(mapped_, other.mapped_);
  }

  // A zeroed block of size bytes; false when the memory is not there.
  bool Allocate(size_t size);
  void Release();
  uint8_t* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

// A zeroed byte array in a pixel block, for whole-picture planes such as a
// frame's palette indexes or a transparency mask. Its size is set once per
// use; resize throws std::bad_alloc when the memory is not there.
class TPxByteArray {
 public:
  void resize(size_t size);
  uint8_t* data() const { return block_.get(); }
  size_t size() const { return size_; }

 private:
  TPxPixelBlock block_;
  size_t size_ = 0;
};
