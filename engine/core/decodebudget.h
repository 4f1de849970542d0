// One decode's memory allowance. Every byte a decoder holds while it reads a
// file -- the image buffer when it lives in memory, scratch rows, tables,
// index planes, masks and what a library allocates through its hooks -- is
// taken from the budget of the decode running on its thread, and the total
// never passes what the data present vouches for (PxAllowedBytesFor). The
// dispatcher opens one budget per load; the peak it reached is kept for
// tests and benchmarks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

struct TProgressRec;

class TPxDecodeBudget {
 public:
  // The allowance of a file with bytesPresent bytes of data.
  explicit TPxDecodeBudget(int64_t bytesPresent);
  TPxDecodeBudget(const TPxDecodeBudget&) = delete;
  TPxDecodeBudget& operator=(const TPxDecodeBudget&) = delete;

  // Takes bytes from the allowance; false, with nothing taken, when they
  // do not fit (or are negative).
  bool Take(int64_t bytes);
  void Give(int64_t bytes);

  int64_t Allowance() const { return allowance_; }
  int64_t InUse() const { return inUse_.load(std::memory_order_relaxed); }
  int64_t Peak() const { return peak_.load(std::memory_order_relaxed); }
  int64_t Left() const { return allowance_ - InUse(); }

 private:
  int64_t allowance_;
  std::atomic<int64_t> inUse_{0};
  std::atomic<int64_t> peak_{0};
};

// The budget of the decode running on this thread; null outside a decode.
TPxDecodeBudget* CurrentDecodeBudget();

// Makes budget the current one of this thread while it lives.
class TPxDecodeBudgetScope {
 public:
  explicit TPxDecodeBudgetScope(TPxDecodeBudget& budget);
  ~TPxDecodeBudgetScope();
  TPxDecodeBudgetScope(const TPxDecodeBudgetScope&) = delete;
  TPxDecodeBudgetScope& operator=(const TPxDecodeBudgetScope&) = delete;

 private:
  TPxDecodeBudget* previous_;
};

// count x size in bytes, or -1 when that is negative or overflows.
int64_t PxCheckedBytes(int64_t count, int64_t size);

// Takes bytes from the current budget (always succeeds outside a decode).
// On refusal fails pr with a message naming what and answers false.
bool TakeDecodeMemory(int64_t bytes, TProgressRec& pr, const char* what);
void GiveDecodeMemory(int64_t bytes);

// malloc and free for libraries with allocation hooks: charged to the
// budget current when they are called; null when it is exhausted.
void* BudgetMalloc(size_t bytes);
void BudgetFree(void* block);

// A zero-filled array of T charged to the current decode budget for as long
// as it lives. Allocate refuses (failing pr with a message) sizes that
// overflow or do not fit, before any memory is touched.
template <class T>
class TPxScratch {
 public:
  TPxScratch() = default;
  ~TPxScratch() { Release(); }
  TPxScratch(const TPxScratch&) = delete;
  TPxScratch& operator=(const TPxScratch&) = delete;
  TPxScratch(TPxScratch&& o) noexcept { Swap(o); }
  TPxScratch& operator=(TPxScratch&& o) noexcept {
    Release();
    Swap(o);
    return *this;
  }

  bool Allocate(int64_t count, TProgressRec& pr, const char* what) {
    Release();
    const int64_t bytes = PxCheckedBytes(count, sizeof(T));
    if (bytes < 0 || static_cast<uint64_t>(bytes) > SIZE_MAX) return TakeDecodeMemory(-1, pr, what);
    if (!TakeDecodeMemory(bytes, pr, what)) return false;
    data_ = static_cast<T*>(std::calloc(count ? static_cast<size_t>(count) : 1, sizeof(T)));
    if (!data_) {
      GiveDecodeMemory(bytes);
      return TakeDecodeMemory(-1, pr, what);
    }
    budget_ = CurrentDecodeBudget();
    size_ = static_cast<size_t>(count);
    return true;
  }
  void Release() {
    if (!data_) return;
    std::free(data_);
    if (budget_) budget_->Give(static_cast<int64_t>(size_ * sizeof(T)));
    data_ = nullptr;
    budget_ = nullptr;
    size_ = 0;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }

 private:
  void Swap(TPxScratch& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(budget_, o.budget_);
  }
  T* data_ = nullptr;
  size_t size_ = 0;
  TPxDecodeBudget* budget_ = nullptr;  // the budget charged, given back on release
};
