#include <gtest/gtest.h>

#include <climits>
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

// A name is at most NAME_MAX (255) bytes: the temporary name of a target
// with a long name shortens the part taken from it, never the tag that
// keeps it apart from others, and keeps the extension; the file is made.
TEST(ReplacingTempFile, TemporaryNamesStayWithinTheNameLimit) {
  ScratchDir dir;
  const std::string e9 = "\xc3\xa9";  // two bytes in UTF-8
  struct Case {
    std::string name;
    size_t kept;  // bytes of the target's stem kept in the temporary name
  } cases[] = {
      {"short.bmp", 5},
      {std::string(200, 'a') + ".bmp", 200},
      {std::string(235, 'a') + ".bmp", 235},  // the longest that fits whole
      {std::string(236, 'a') + ".bmp", 235},
      {std::string(238, 'a') + ".bmp", 235},
      {std::string(251, 'a') + ".bmp", 235},
      {std::string(255, 'a'), 239},  // no extension: more room for the stem
      {std::string(233, 'a') + e9 + ".jpeg", 233},  // not cut inside a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    ASSERT_LE(c.name.size(), size_t(NAME_MAX));
    const fs::path target = dir / c.name;
    ReplacingTempFile first(target), second(target);
    const std::string name = first.Path().filename().string();
    EXPECT_LE(name.size(), size_t(NAME_MAX));
    EXPECT_TRUE(fs::exists(first.Path()));
    EXPECT_NE(first.Path(), second.Path());
    EXPECT_TRUE(name.ends_with(target.extension().string())) << name;
    // "." + the kept part of the stem + ".pxtmp-" + the tag + extension.
    EXPECT_EQ(name.substr(0, 1 + c.kept), "." + c.name.substr(0, c.kept));
    EXPECT_EQ(name.size(), 1 + c.kept + 7 + 8 + target.extension().string().size());
    std::string error;
    ASSERT_TRUE(first.Commit(error)) << error;
    EXPECT_TRUE(fs::exists(target));
    fs::remove(target);
  }
  // An extension that leaves no room is left off.
  const std::string dotName = "." + std::string(250, 'x');
  EXPECT_EQ(TempFileNameFor(dir / ("a" + dotName), "12345678"), ".a.pxtmp-12345678");
}

// A commit that must not replace a file leaves it alone and keeps the
// temporary file for another name.
TEST(ReplacingTempFile, ACommitThatMayNotReplaceKeepsTheExistingFile) {
  ScratchDir dir;
  WriteText(dir / "taken.bmp", "someone else's");
  ReplacingTempFile temp(dir / "taken.bmp");
  WriteText(temp.Path(), "mine");
  std::string error;
  bool taken = false;
  EXPECT_FALSE(temp.CommitAs(dir / "taken.bmp", false, error, taken));
  EXPECT_TRUE(taken);
  EXPECT_EQ(ReadText(dir / "taken.bmp"), "someone else's");
  ASSERT_TRUE(temp.CommitAs(dir / "free.bmp", false, error, taken)) << error;
  EXPECT_FALSE(taken);
  EXPECT_EQ(temp.Target(), dir / "free.bmp");
  EXPECT_EQ(ReadText(dir / "free.bmp"), "mine");
  EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"free.bmp", "taken.bmp"}));
}

}  // namespace
