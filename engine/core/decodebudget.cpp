/*
 * Charges memory to the allowance of the running decode and refuses what does not fit. A scope
 * object points a thread-local variable at the budget, and the free functions find it there;
 * without one they charge nothing. Take and Give keep the total and its peak in atomics, so the
 * counts stay right even if threads share a budget object.
 */
#include "core/decodebudget.h"

#include <algorithm>
#include <limits>

#include "core/imagelimits.h"
#include "core/progress.h"

namespace {
thread_local TPxDecodeBudget* t_current = nullptr;

// Library blocks carry their size in front, so that free can give it back.
constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);
struct BlockHeader {
  size_t bytes;
  TPxDecodeBudget* budget;
};
static_assert(sizeof(BlockHeader) <= 2 * kHeader);
// Two alignment units keep the pointer handed out as aligned as malloc's own: with 16-byte
// alignment the caller's bytes start 32 after the block.
constexpr size_t kPrefix = 2 * kHeader;
}  // namespace

TPxDecodeBudget::TPxDecodeBudget(int64_t bytesPresent) : allowance_(PxAllowedBytesFor(bytesPresent)) {}

bool TPxDecodeBudget::Take(int64_t bytes) {
  if (bytes < 0) return false;
  int64_t used = inUse_.load(std::memory_order_relaxed);
  do {
    // Comparing with the remainder avoids an addition that could overflow. With an allowance of
    // 100 and 70 in use, 30 fits and 31 does not. A failed exchange reloads used, so the test runs
    // again on the fresh value.
    if (bytes > allowance_ - used) return false;
  } while (!inUse_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  int64_t peak = peak_.load(std::memory_order_relaxed);
  // Ends as soon as the stored peak is at least this total, whichever thread stored it.
  while (used + bytes > peak && !peak_.compare_exchange_weak(peak, used + bytes, std::memory_order_relaxed)) {
  }
  return true;
}

void TPxDecodeBudget::Give(int64_t bytes) {
  if (bytes > 0) inUse_.fetch_sub(bytes, std::memory_order_relaxed);
}

TPxDecodeBudget* CurrentDecodeBudget() { return t_current; }

// Keeping the previous budget lets scopes nest; they must end in reverse order on the thread that
// opened them.
TPxDecodeBudgetScope::TPxDecodeBudgetScope(TPxDecodeBudget& budget) : previous_(t_current) { t_current = &budget; }
TPxDecodeBudgetScope::~TPxDecodeBudgetScope() { t_current = previous_; }

int64_t PxCheckedBytes(int64_t count, int64_t size) {
  if (count < 0 || size < 0) return -1;
  // Dividing the limit tests for overflow without causing one.
  if (size != 0 && count > std::numeric_limits<int64_t>::max() / size) return -1;
  return count * size;
}

bool TakeDecodeMemory(int64_t bytes, TProgressRec& pr, const char* what) {
  TPxDecodeBudget* budget = t_current;
  const std::string name = what && *what ? what : "the image";
  if (bytes < 0) {
    pr.Fail("The memory for " + name + " cannot be had: the size the file states is not valid");
    return false;
  }
  if (!budget || budget->Take(bytes)) return true;
  pr.Fail("The file asks for " + std::to_string(bytes) + " bytes for " + name +
          ", more than its data can justify (" + std::to_string(budget->Left()) + " bytes left of " +
          std::to_string(budget->Allowance()) + ")");
  return false;
}

void GiveDecodeMemory(int64_t bytes) {
  if (t_current) t_current->Give(bytes);
}

void* BudgetMalloc(size_t bytes) {
  if (bytes > std::numeric_limits<size_t>::max() - kPrefix) return nullptr;
  TPxDecodeBudget* budget = t_current;
  // Only the caller's bytes are charged, not the prefix, and BudgetFree returns the same number.
  if (budget && !budget->Take(static_cast<int64_t>(bytes))) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(bytes + kPrefix));
  if (!block) {
    if (budget) budget->Give(static_cast<int64_t>(bytes));
    return nullptr;
  }
  *reinterpret_cast<BlockHeader*>(block) = {bytes, budget};
  return block + kPrefix;
}

void BudgetFree(void* p) {
  if (!p) return;
  auto* block = static_cast<unsigned char*>(p) - kPrefix;
  const BlockHeader header = *reinterpret_cast<BlockHeader*>(block);
  // A block outlives its decode only if a library frees it after the scope
  // ended; its budget is then gone, and nothing is given back.
  if (header.budget && header.budget == t_current) header.budget->Give(static_cast<int64_t>(header.bytes));
  std::free(block);
}
