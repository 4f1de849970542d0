/*
 * Runs RunBatch over short text files in scratch folders, with FakeEngine in place of a real image
 * engine, and checks the summary, the result of each entry and the files left on disk. Each test
 * fills the fixture's state and a source list, then calls Run, whose callback collects results by
 * list index. Three of the tests repeat the same list with one job and with several, so neither
 * outcomes nor output names may depend on the order in which workers finish.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/batchrun.h"
#include "app/batchstate.h"
#include "fakeengine.h"

namespace fs = std::filesystem;

namespace {

// Run does not reset results or doneCounts, so a test that runs more than once and reads them
// clears them first.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    state.DestinationFolder = out.path();
    state.OutputFormatIndex = 0;  // gif
  }
  // Runs the list, recording each finished entry by worklist index.
  BatchSummary Run(const std::vector<fs::path>& list, int jobs) {
    BatchCallbacks cb;
    // Takes no lock, so with several jobs it relies on RunBatch making these calls one at a time.
    cb.finished = [&](const BatchProgress& p) {
      results[p.index] = p.result;
      doneCounts.push_back(p.done);
      // Cancels from inside the callback, once exactly cancelAfter entries are done; zero means
      // the run is never cancelled.
      if (cancelAfter && p.done == cancelAfter) state.CancelRequested = true;
    };
    return RunBatch(engine, list, state, settings, jobs, cb);
  }
  FakeEngine engine;
  ConversionSettings settings;
  BatchRunState state;
  ScratchDir in, out;
  std::map<size_t, EntryResult> results;
  std::vector<size_t> doneCounts;
  size_t cancelAfter = 0;
};

TEST_F(Batch, FailuresInTheMiddleDoNotStopTheFilesAfterThem) {
  struct Entry {
    const char* name;
    const char* content;  // nullptr: the file does not exist
    TEntryOutcome outcome;
    const char* reason;
    const char* warning = "";
  };
  // Good entries follow the failing and skipped ones, and the last one converts, so a run that
  // stopped early would lose h.gif.
  const Entry entries[] = {
      {"a.png", "IMG a", TEntryOutcome::Converted, ""},
      {"b.png", "IMG load-fails", TEntryOutcome::Failed, "bad header"},
      {"c.png", "IMG load-throws", TEntryOutcome::Failed, "decoder raised"},
      {"d.png", nullptr, TEntryOutcome::Skipped, "no such file"},
      {"e.png", "plain text", TEntryOutcome::Skipped, "not a recognised image"},
      {"f.xyz", "IMG f", TEntryOutcome::Converted, ""},  // an image by its content, whatever its name
      {"g.png", "IMG save-throws", TEntryOutcome::Failed, "encoder raised"},
      {"drawing.wmf", "vector data", TEntryOutcome::Converted, ""},  // a metafile by its name alone
      {"w.png", "IMG load-warns", TEntryOutcome::Converted, "", "data ended early"},
      {"h.png", "IMG h", TEntryOutcome::Converted, ""},
  };
  std::vector<fs::path> list;
  for (const Entry& e : entries) {
    list.push_back(in / e.name);
    if (e.content) WriteText(list.back(), e.content);
  }
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    results.clear();
    doneCounts.clear();
    // Outputs left by the one-job pass could hide a file the next pass failed to write, or push
    // its outputs to other names.
    for (const auto& f : fs::directory_iterator(out.path())) fs::remove(f.path());
    BatchSummary s = Run(list, jobs);
    // Five entries have the outcome Converted, but w.png counts only under warnings: 4 + 1 + 3 + 2
    // makes the ten entries.
    EXPECT_EQ(s.converted, 4u);  // cleanly
    EXPECT_EQ(s.warnings, 1u);   // converted, counted apart
    EXPECT_EQ(s.failed, 3u);
    EXPECT_EQ(s.skipped, 2u);
    EXPECT_FALSE(s.cancelled);
    EXPECT_FALSE(s.AllClean());
    // Must hold before the loop, because results[i] would insert a default result for an entry
    // that was never reported.
    ASSERT_EQ(results.size(), std::size(entries));
    for (size_t i = 0; i < std::size(entries); ++i) {
      EXPECT_EQ(results[i].outcome, entries[i].outcome) << entries[i].name;
      EXPECT_EQ(results[i].reason, entries[i].reason) << entries[i].name;
      EXPECT_EQ(results[i].warning, entries[i].warning) << entries[i].name;
    }
    EXPECT_EQ(FileNames(out.path()), (std::vector<std::string>{"a.gif", "drawing.gif", "f.gif", "h.gif", "w.gif"}));
    // Only the one-job pass checks the order of the progress counts.
    if (jobs == 1) {
      EXPECT_EQ(doneCounts, (std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }
  }
}

TEST_F(Batch, AFileListedTwiceIsConvertedOnceAndNeverLost) {
  // x.bmp converted to BMP into its own folder, replacing itself and with
  // originals deleted, listed under three names. A second conversion would
  // get x~1.bmp and then delete x.bmp, the first one's output.
  state.OutputFormatIndex = 20;  // bmp
  state.DestinationFolder = in.path();
  state.OverwriteExisting = true;
  state.DeleteOriginals = true;
  fs::create_directories(in / "sub");
  // The target is resolved from the link's own folder, so it means in/x.bmp; the link dangles
  // until the loop writes that file.
  fs::create_symlink("../x.bmp", in / "sub" / "link.bmp");
  const std::vector<fs::path> list = {in / "x.bmp", in / "sub" / ".." / "x.bmp", in / "sub" / "link.bmp"};
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    // Written anew for each pass, since the previous one replaced the source with its own output.
    WriteText(in / "x.bmp", "IMG x");
    results.clear();
    BatchSummary s = Run(list, jobs);
    EXPECT_EQ(s.converted, 1u);
    EXPECT_EQ(s.failed, 0u);
    EXPECT_EQ(s.warnings, 0u);
    EXPECT_EQ(results[0].outcome, TEntryOutcome::Converted);
    // The output has the source's path, so deleting the original would delete the result despite
    // DeleteOriginals.
    EXPECT_FALSE(results[0].sourceDeleted);
    for (size_t i : {1u, 2u}) {
      EXPECT_EQ(results[i].outcome, TEntryOutcome::Skipped);
      // The message counts entries from 1 while results counts from 0, so entry 1 is results[0],
      // with three jobs as well.
      EXPECT_EQ(results[i].reason, "the same file as entry 1 (" + list[0].string() + ")");
    }
    EXPECT_EQ(FileNames(in.path()), (std::vector<std::string>{"sub", "x.bmp"}));
    EXPECT_TRUE(ReadText(in / "x.bmp").starts_with("converted IMG x")) << ReadText(in / "x.bmp");
  }
}

TEST_F(Batch, CancelFinishesTheCurrentFileAndStartsNoOther) {
  std::vector<fs::path> list;
  for (int i = 0; i < 10; ++i) {
    list.push_back(in / ("p" + std::to_string(i) + ".png"));
    WriteText(list.back(), "IMG");
  }
  // The flag is set as p2.png is reported; with one job nothing else is under way, so 10 - 3 = 7
  // entries stay unstarted.
  cancelAfter = 3;
  BatchSummary s = Run(list, 1);
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(s.converted, 3u);
  EXPECT_EQ(s.notStarted, 7u);
  EXPECT_EQ(FileNames(out.path()), (std::vector<std::string>{"p0.gif", "p1.gif", "p2.gif"}));
}

TEST_F(Batch, ParallelRunsWriteTheSameFilesUnderTheSameNames) {
  // Same-named sources in different folders, and an output name already
  // present, among ordinary files.
  std::vector<fs::path> list;
  // As GIFs, the three x files all want x.gif, and c.png wants the c.gif written below.
  for (const char* rel : {"one/x.png", "a.png", "two/x.png", "b.png", "three/x.bmp", "c.png", "d.png", "e.png"}) {
    list.push_back(in / rel);
    WriteText(list.back(), std::string("IMG ") + rel);
  }
  std::map<int, std::map<std::string, std::string>> outputs;
  for (int jobs : {1, 4}) {
    ScratchDir dest;
    WriteText(dest / "c.gif", "was here before");
    state.DestinationFolder = dest.path();
    Run(list, jobs);
    for (const std::string& name : FileNames(dest.path())) outputs[jobs][name] = ReadText(dest / name);
  }
  // Compares names and full contents, so a suffix given to a different source under four jobs
  // would fail here.
  EXPECT_EQ(outputs[1], outputs[4]);
  const auto& files = outputs[1];
  // Eight converted sources plus the c.gif that was already there.
  ASSERT_EQ(files.size(), 9u);
  // List order decides the suffixes: one/x.png comes first and keeps the plain name, two/x.png
  // gets ~1 and three/x.bmp ~2. The 24 characters take in the space after the source text, so a
  // longer name could not match.
  EXPECT_EQ(files.at("x.gif").substr(0, 24), "converted IMG one/x.png ");
  EXPECT_EQ(files.at("x~1.gif").substr(0, 24), "converted IMG two/x.png ");
  EXPECT_EQ(files.at("x~2.gif").substr(0, 26), "converted IMG three/x.bmp ");
  EXPECT_EQ(files.at("c.gif"), "was here before");
  EXPECT_EQ(files.at("c~1.gif").substr(0, 20), "converted IMG c.png ");
}

}  // namespace
