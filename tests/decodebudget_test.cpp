// The decode budget: what one decode may hold, and the scratch arrays and
// library blocks charged to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/decodebudget.h"
#include "core/imagelimits.h"
#include "core/progress.h"

namespace {

struct Failing {
  bool aborted = false;
  std::string message;
  TProgressRec pr;
  Failing() {
    pr.aborted = &aborted;
    pr.message = &message;
  }
};

TEST(DecodeBudget, AllowanceFollowsTheDataAndPeakIsKept) {
  TPxDecodeBudget budget(1000);
  EXPECT_EQ(budget.Allowance(), PxAllowedBytesFor(1000));
  EXPECT_TRUE(budget.Take(budget.Allowance() - 10));
  EXPECT_FALSE(budget.Take(11));
  EXPECT_FALSE(budget.Take(-1));
  EXPECT_TRUE(budget.Take(10));
  budget.Give(budget.Allowance());
  EXPECT_EQ(budget.InUse(), 0);
  EXPECT_EQ(budget.Peak(), budget.Allowance());
}

TEST(DecodeBudget, ScratchIsChargedWhileItLivesAndRefusedBeyondTheAllowance) {
  TPxDecodeBudget budget(0);
  TPxDecodeBudgetScope scope(budget);
  Failing f;
  {
    TPxScratch<uint32_t> rows;
    ASSERT_TRUE(rows.Allocate(1000, f.pr, "rows"));
    EXPECT_EQ(budget.InUse(), 4000);
    EXPECT_EQ(rows[999], 0u);
  }
  EXPECT_EQ(budget.InUse(), 0);

  TPxScratch<uint16_t> plane;
  EXPECT_FALSE(plane.Allocate(budget.Allowance(), f.pr, "the index plane"));
  EXPECT_TRUE(f.aborted);
  EXPECT_NE(f.message.find("the index plane"), std::string::npos) << f.message;
  EXPECT_EQ(budget.InUse(), 0);

  Failing g;
  EXPECT_FALSE(plane.Allocate(INT64_MAX / 2 + 1, g.pr, "change lists"));  // overflows count x 2
  EXPECT_TRUE(g.aborted);
  EXPECT_FALSE(plane.Allocate(-5, g.pr, "change lists"));
}

TEST(DecodeBudget, LibraryBlocksAreChargedUntilFreed) {
  TPxDecodeBudget budget(0);
  TPxDecodeBudgetScope scope(budget);
  void* a = BudgetMalloc(1 << 20);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(budget.InUse(), 1 << 20);
  EXPECT_EQ(BudgetMalloc(static_cast<size_t>(budget.Allowance())), nullptr);
  BudgetFree(a);
  EXPECT_EQ(budget.InUse(), 0);
  BudgetFree(nullptr);
}

TEST(DecodeBudget, OutsideADecodeNothingIsCounted) {
  EXPECT_EQ(CurrentDecodeBudget(), nullptr);
  Failing f;
  TPxScratch<uint8_t> bytes;
  EXPECT_TRUE(bytes.Allocate(16, f.pr, "bytes"));
  void* p = BudgetMalloc(16);
  EXPECT_NE(p, nullptr);
  BudgetFree(p);
}

}  // namespace
