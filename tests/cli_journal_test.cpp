// A run with a journal, killed at any point and started again with the
// same command, ends with what one uninterrupted run writes: nothing lost,
// nothing written twice under a second name, no partial file left.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "clirun.h"
#include "scaletest_util.h"

namespace fs = std::filesystem;

namespace {

// Sources with clashing names (numbered outputs) in a folder of their own.
std::vector<std::string> MakeSources(const fs::path& root, int count) {
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    const fs::path file = root / ("f" + std::to_string(i % 3)) / ("p" + std::to_string(i / 3 % 2) + ".bmp");
    WriteText(file, SmallBmp(4 + static_cast<uint32_t>(i), 3, static_cast<uint32_t>(i)));
    files.push_back(file.string());
  }
  return files;
}

std::vector<std::string> Args(const fs::path& dest, const fs::path& journal, const std::vector<std::string>& files,
                              std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"convert", "--format", "bmp", "--dest", dest.string(), "--journal",
                                   journal.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

bool KilledBySignal(const CliResult& r) { return r.status == -1 || r.status == 128 + 9; }

// The records of converted entries; verified ones only, when asked.
size_t ConvertedLines(const fs::path& journal, bool verifiedOnly = false) {
  size_t n = 0;
  for (const auto& line : JsonLines(journal))
    if (line.is_object() && line.value("outcome", "") == "converted" && (!verifiedOnly || line.value("verified", false)))
      ++n;
  return n;
}

TEST(CliJournal, KilledAtAnyPointAndStartedAgainEndsAsOneRun) {
  struct Case {
    const char* crashAt;
    bool deleteOriginals;
    const char* jobs;
  };
  const Case cases[] = {{"saved:1", false, "1"},     {"saved:4", false, "1"},    {"placed:1", false, "1"},
                        {"placed:5", false, "2"},    {"journaled:3", false, "1"}, {"saved:2", true, "1"},
                        {"placed:3", true, "1"},     {"journaled:2", true, "1"}, {"journaled:4", true, "2"}};
  constexpr int kFiles = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.crashAt) + (c.deleteOriginals ? " deleting originals" : "") + " jobs " + c.jobs);
    ScratchDir dir;
    std::vector<std::string> extra = {"--jobs", c.jobs};
    if (c.deleteOriginals) extra.push_back("--delete-originals");
    const auto referenceFiles = MakeSources(dir / "ref-src", kFiles);
    ASSERT_EQ(RunCli(Args(dir / "ref", dir / "ref.journal", referenceFiles, extra), dir.path()).status, 0);

    const auto files = MakeSources(dir / "src", kFiles);
    const std::vector<std::string> args = Args(dir / "out", dir / "j" / "run.journal", files, extra);
    CliResult crashed = RunCli(args, dir.path(), {std::string("PXM_CRASH_AT=") + c.crashAt});
    ASSERT_TRUE(KilledBySignal(crashed)) << crashed.status << " " << crashed.err;
    CliResult resumed = RunCli(args, dir.path());
    EXPECT_EQ(resumed.status, 0) << resumed.err;

    // Same names, same bytes, no temporary file, one record per entry.
    EXPECT_EQ(FolderContent(dir / "out"), FolderContent(dir / "ref"));
    EXPECT_EQ(ConvertedLines(dir / "j" / "run.journal"), static_cast<size_t>(kFiles));
    // Originals go only after their outputs were read back.
    if (c.deleteOriginals) EXPECT_EQ(ConvertedLines(dir / "j" / "run.journal", true), static_cast<size_t>(kFiles));
    for (const std::string& f : files) EXPECT_EQ(fs::exists(f), !c.deleteOriginals) << f;
  }
}

TEST(CliJournal, ACompleteJournalSkipsEverythingAndATornLastLineIsRedone) {
  ScratchDir dir;
  const auto files = MakeSources(dir / "src", 6);
  const fs::path journal = dir / "run.journal";
  const auto args = Args(dir / "out", journal, files, {"--jobs", "1", "--report", (dir / "r.jsonl").string()});
  ASSERT_EQ(RunCli(args, dir.path()).status, 0);
  const auto firstRun = FolderContent(dir / "out");

  CliResult again = RunCli(args, dir.path());
  EXPECT_EQ(again.status, 0) << again.err;
  auto summary = JsonLines(dir / "r.jsonl").back()["summary"];
  EXPECT_EQ(summary["done_earlier"], 6);
  EXPECT_EQ(summary["converted"], 0);

  // The last record loses its end, as a crash in the middle of its write
  // would leave it; its entry's output is replaced by a rewrite.
  std::string text = ReadText(journal);
  ASSERT_EQ(text.back(), '\n');
  text.resize(text.size() - 20);
  WriteText(journal, text);

  CliResult resumed = RunCli(args, dir.path());
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  summary = JsonLines(dir / "r.jsonl").back()["summary"];
  EXPECT_EQ(summary["done_earlier"], 5);
  EXPECT_EQ(summary["converted"], 1);
  EXPECT_EQ(FolderContent(dir / "out"), firstRun);
  // The cut line stays, alone on its line; every later record is whole.
  const auto lines = JsonLines(journal);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_TRUE(lines[5].is_null());
  EXPECT_EQ(lines[6].value("outcome", ""), "converted");
}

TEST(CliJournal, AnOutputGoneOrChangedSinceIsWrittenAgainUnderItsName) {
  ScratchDir dir;
  const auto files = MakeSources(dir / "src", 6);
  const auto args = Args(dir / "out", dir / "run.journal", files);
  ASSERT_EQ(RunCli(args, dir.path()).status, 0);
  const auto firstRun = FolderContent(dir / "out");
  auto it = firstRun.begin();
  fs::remove(dir / "out" / it->first);
  ++it;
  WriteText(dir / "out" / it->first, "cut");

  CliResult r = RunCli(args, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FolderContent(dir / "out"), firstRun);
}

TEST(CliJournal, AJournalInUseByAnotherProcessIsRefused) {
  ScratchDir dir;
  const auto files = MakeSources(dir / "src", 2);
  const fs::path journal = dir / "run.journal";
  WriteText(journal, "");
  const int fd = ::open(journal.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  CliResult r = RunCli(Args(dir / "out", journal, files), dir.path());
  ::close(fd);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out" / "p0.bmp"));
}

}  // namespace
