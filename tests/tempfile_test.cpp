#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tempfile.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

// After any number of finished writes, the one still under way is the one
// RemoveUnfinishedTempFiles deletes, and finished files stay.
TEST(ReplacingTempFile, OnlyWritesStillUnderWayAreRemovedOnAnEndingSignal) {
  ScratchDir dir;
  for (int i = 0; i < 200; ++i) {
    ReplacingTempFile done(dir / ("kept" + std::to_string(i % 2) + ".bmp"));
    std::string error;
    if (i % 3 == 0)
      done.Discard();
    else
      ASSERT_TRUE(done.Commit(error)) << error;
  }
  ReplacingTempFile underWay(dir / "new.bmp");
  ASSERT_TRUE(fs::exists(underWay.Path()));
  RemoveUnfinishedTempFiles();
  EXPECT_FALSE(fs::exists(underWay.Path()));
  EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"kept0.bmp", "kept1.bmp"}));
}

}  // namespace
