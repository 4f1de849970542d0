/*
 * Pins down the worklist text format: first ParseWorklist on in-memory strings, then a write and
 * read back through a file in a scratch directory.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/worklistfile.h"
#include "scratchdir.h"

namespace {

using Entries = std::vector<std::string>;

TEST(Worklist, SplitsAtEveryKindOfLineEnding) {
  struct Case {
    std::string text;
    Entries expected;
  };
  // An ending closes an entry rather than separating two, so a final one adds nothing, yet "\r\n"
  // alone yields one empty entry.
  const Case cases[] = {
      {"", {}},
      {"/a.bmp\r\n/b.gif\r\n", {"/a.bmp", "/b.gif"}},
      {"/a.bmp\n/b.gif", {"/a.bmp", "/b.gif"}},             // no ending on the last line
      {"/a.bmp\r/b.gif\r\n/c.png\n", {"/a.bmp", "/b.gif", "/c.png"}},
      {"/a.bmp\r\n\r\n/c.png\r\n", {"/a.bmp", "", "/c.png"}},  // an empty line in the middle
      {"/a.bmp\n\r/c.png", {"/a.bmp", "", "/c.png"}},          // LF then CR is two endings
      {"\r\n", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWorklist(c.text), c.expected) << c.text;
}

TEST(Worklist, FileRoundTripEndsEveryLineWithCrLf) {
  ScratchDir dir;
  const Entries entries = {"/photos/a b.jpg", "", "/photos/ünïcode.png"};
  WriteWorklistFile(dir / "list.wkl", entries);
  // Checked apart from the reader, which accepts other endings too and could hide a wrong one.
  EXPECT_EQ(ReadText(dir / "list.wkl"), "/photos/a b.jpg\r\n\r\n/photos/ünïcode.png\r\n");
  EXPECT_EQ(ReadWorklistFile(dir / "list.wkl"), entries);
  // An empty result would look like a valid empty list.
  EXPECT_THROW(ReadWorklistFile(dir / "missing.wkl"), std::runtime_error);
}

}  // namespace
