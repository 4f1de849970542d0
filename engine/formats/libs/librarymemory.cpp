/*
 * Holds one claim on decode memory at a time and returns it to the budget it was taken under, if
 * there was one.
 */
#include "formats/libs/librarymemory.h"

#include <algorithm>
#include <string>

#include "core/decodebudget.h"
#include "core/imagelimits.h"
#include "core/progress.h"

bool TPxLibraryMemory::Take(int64_t bytes, int64_t bytesPresent, TProgressRec& pr, const char* what) {
  Release();
  TPxDecodeBudget* budget = CurrentDecodeBudget();
  // A negative count passes this test and is left to TakeDecodeMemory.
  if (!budget && bytes >= 0 && bytes > PxAllowedBytesFor(bytesPresent)) {
    pr.Fail("The file asks for " + std::to_string(bytes) + " bytes for " + what +
            ", more than its data can justify (" + std::to_string(PxAllowedBytesFor(bytesPresent)) + " bytes)");
    return false;
  }
  if (!TakeDecodeMemory(bytes, pr, what)) return false;
  bytes_ = bytes;
  budget_ = budget;
  return true;
}

void TPxLibraryMemory::GiveBack(int64_t bytes) {
  // Clamping keeps Release from returning bytes twice: of 100 held, a request for 150 gives 100.
  bytes = std::clamp<int64_t>(bytes, 0, bytes_);
  if (budget_) budget_->Give(bytes);
  bytes_ -= bytes;
}

void TPxLibraryMemory::Release() {
  if (budget_) budget_->Give(bytes_);
  bytes_ = 0;
  budget_ = nullptr;
}
