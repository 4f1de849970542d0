#include "core/pixelblock.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {
// From this size on, blocks are mapped directly and offered huge pages.
constexpr size_t kMapFrom = size_t{4} << 20;
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

bool TPxPixelBlock::Allocate(size_t size) {
  Release();
  if (size >= kMapFrom) {
    const size_t mapped = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
    ::madvise(p, mapped, MADV_HUGEPAGE);  // a hint: without huge pages the block works the same
#endif
    data_ = static_cast<uint8_t*>(p);
    size_ = mapped;
    mapped_ = true;
    return true;
  }
  // Small blocks: calloc hands out zeroed memory, fresh pages at no cost.
  data_ = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  size_ = size;
  mapped_ = false;
  return data_ != nullptr;
}

void TPxPixelBlock::Release() {
  if (!data_) return;
  if (mapped_)
    ::munmap(data_, size_);
  else
    std::free(data_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

void TPxByteArray::resize(size_t size) {
  size_ = 0;
  if (!block_.Allocate(size)) throw std::bad_alloc();
  size_ = size;
}
