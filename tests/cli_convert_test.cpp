/*
 * Runs the command-line converter and its info command through RunCli against a scratch folder,
 * then checks the exit status, the two output streams and the files left on disk. Relative paths
 * in the arguments, such as OUT, are looked up under the folder handed to RunCli. Converted images
 * are judged by loading them again and comparing dimensions, or by comparing raw bytes between two
 * runs. Throughout, status 0 is expected when every entry succeeds and 1 as soon as one fails or
 * is skipped, even if the others went through.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/imageengine.h"
#include "clirun.h"
#include "core/ioparams.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBmpCorpus = fs::path(PXM_CORPUS_DIR) / "bmp" / "g";

// FileNames gives bare names, so the folder is joined on again before they go on a command line.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const std::string& name : FileNames(kBmpCorpus)) files.push_back((kBmpCorpus / name).string());
  return files;
}

// Width and height as the engine reads them; 0 x 0 when it cannot.
std::pair<int, int> SizeOf(const fs::path& file) {
  auto engine = MakeImageEngine();
  auto job = engine->NewJob();
  if (!job->Load(file)) return {0, 0};
  return {job->Params().ImageWidth, job->Params().ImageHeight};
}

// The files go last, so head has to end with a complete option: a trailing option still lacking
// its value would be followed by the first file name.
std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& files) {
  head.insert(head.end(), files.begin(), files.end());
  return head;
}

TEST(CliConvert, ConvertsEveryBmpOfTheCorpusFolder) {
  ScratchDir dir;
  const std::vector<std::string> files = CorpusFiles();
  // Stops here if the corpus folder is missing or nearly empty, since the loop below would then
  // pass without checking anything.
  ASSERT_GT(files.size(), 10u);
  CliResult r = RunCli(Args({"convert", "--format", "bmp", "--dest", "OUT"}, files), dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Converted " + std::to_string(files.size()) + " of " + std::to_string(files.size())),
            std::string::npos)
      << r.out;
  for (const std::string& f : files) {
    const fs::path out = dir / "OUT" / fs::path(f).filename();
    // Each output can be looked up by its source's own name because all sources come from one
    // folder, so no two names clash and none gets numbered.
    ASSERT_TRUE(fs::exists(out)) << out;
    EXPECT_EQ(SizeOf(out), SizeOf(f)) << out;
  }
}

TEST(CliConvert, AnyNumberOfJobsWritesTheSameBytesUnderTheSameNames) {
  ScratchDir dir;
  // Two sources named alike in different folders, of different widths so
  // their outputs can be told apart, among the corpus files.
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "two");
  fs::copy_file(kBmpCorpus / "pal8w125.bmp", dir / "one" / "x.bmp");
  fs::copy_file(kBmpCorpus / "rgb24.bmp", dir / "two" / "x.bmp");
  // One x.bmp opens the list and the other closes it, with the whole corpus between them, so the
  // names must follow list order and not the order in which parallel jobs finish.
  std::vector<std::string> files = {(dir / "one" / "x.bmp").string()};
  for (const std::string& f : CorpusFiles()) files.push_back(f);
  files.push_back((dir / "two" / "x.bmp").string());

  // Keyed by job count, then by output name, with the file's bytes as the value.
  std::map<std::string, std::map<std::string, std::string>> outputs;
  for (const char* jobs : {"1", "4"}) {
    const std::string dest = std::string("J") + jobs;
    CliResult r = RunCli(Args({"convert", "--format", "bmp", "--jobs", jobs, "--dest", dest}, files), dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& name : FileNames(dir / dest)) outputs[jobs][name] = ReadText(dir / dest / name);
  }
  // Had one x.bmp overwritten the other, the map would hold one entry fewer than there were
  // sources. In the loop, a name missing from the four-job run reads as an empty string and so
  // differs. EXPECT_TRUE keeps raw image bytes out of the failure message.
  EXPECT_EQ(outputs["1"].size(), files.size());
  for (const auto& [name, bytes] : outputs["1"]) EXPECT_TRUE(outputs["4"][name] == bytes) << name << " differs";
  // The 125-pixel-wide source was listed first and keeps the plain name; the 127-wide one, listed
  // last, gets ~1.
  EXPECT_EQ(SizeOf(dir / "J4" / "x.bmp").first, 125);
  EXPECT_EQ(SizeOf(dir / "J4" / "x~1.bmp").first, 127);
}

// Googletest builds a new fixture object for each test, so files that one test deletes or adds
// under dir are not seen by the next.
class CliRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "in");
    fs::copy_file(kBmpCorpus / "rgb24.bmp", dir / "in" / "first.bmp");
    fs::copy_file(kBmpCorpus / "pal8.bmp", dir / "in" / "last.bmp");
    // A BMP cut off inside its header (one cut in its pixels would load
    // what it holds, with a warning).
    std::string bytes = ReadText(kBmpCorpus / "rgb24.bmp");
    // Forty bytes cover the 14-byte file header and only 26 bytes of the info header after it.
    WriteText(dir / "in" / "broken.bmp", bytes.substr(0, 40));
  }
  ScratchDir dir;
};

TEST_F(CliRun, ABrokenSourceInTheMiddleOfAWorklistDoesNotStopTheRest) {
  // Good, broken, missing, good: last.bmp is converted only if the run carries on after both kinds
  // of trouble.
  WriteText(dir / "list.wkl", "in/first.bmp\r\nin/broken.bmp\r\nin/gone.bmp\r\nin/last.bmp\r\n");
  CliResult r = RunCli({"convert", "--format", "bmp", "--dest", "OUT", "--worklist", "list.wkl"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // An exact list, so a partial output left behind for broken.bmp would fail here too.
  EXPECT_EQ(FileNames(dir / "OUT"), (std::vector<std::string>{"first.bmp", "last.bmp"}));
  EXPECT_NE(r.err.find("in/broken.bmp: failed: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("in/gone.bmp: skipped: no such file"), std::string::npos) << r.err;
  // A file that exists but cannot be loaded counts as failed, a path with no file as skipped; 2 +
  // 1 + 1 accounts for the four entries.
  EXPECT_NE(r.out.find("Converted 2 of 4 files (1 failed, 1 skipped)."), std::string::npos) << r.out;
}

TEST_F(CliRun, OriginalsAreDeletedOnlyWhenTheirConversionSucceeded) {
  CliResult r = RunCli({"convert", "--format", "bmp", "--dest", "OUT", "--delete-originals", "in/first.bmp",
                        "in/broken.bmp", "in/last.bmp"},
                       dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(FileNames(dir / "in"), std::vector<std::string>{"broken.bmp"});
  EXPECT_EQ(FileNames(dir / "OUT"), (std::vector<std::string>{"first.bmp", "last.bmp"}));
}

TEST_F(CliRun, ExistingFilesGetNumberedNamesUnlessOverwriteIsGiven) {
  // SetUp creates only the in folder, so this relies on WriteText creating OUT.
  WriteText(dir / "OUT" / "first.bmp", "keep me");
  CliResult kept = RunCli({"convert", "--format", "bmp", "--dest", "OUT", "in/first.bmp"}, dir.path());
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(ReadText(dir / "OUT" / "first.bmp"), "keep me");
  EXPECT_EQ(SizeOf(dir / "OUT" / "first~1.bmp"), SizeOf(dir / "in" / "first.bmp"));

  CliResult replaced = RunCli({"convert", "--format", "bmp", "--dest", "OUT", "--overwrite", "in/first.bmp"},
                              dir.path());
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(SizeOf(dir / "OUT" / "first.bmp"), SizeOf(dir / "in" / "first.bmp"));
  // The overwriting run replaced first.bmp itself: there is no first~2.bmp, and the numbered file
  // from the first run is still there.
  EXPECT_EQ(FileNames(dir / "OUT"), (std::vector<std::string>{"first.bmp", "first~1.bmp"}));
}

TEST_F(CliRun, InfoPrintsFormatSizeAndSamples) {
  CliResult r = RunCli({"info", "in/last.bmp", "list-that-is-not-there.wkl"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // Compared whole, so the complaint about the missing second entry must go to the error stream
  // alone.
  EXPECT_EQ(r.out, "in/last.bmp: BMP, 127 x 64, SampleBits 8, SampleCount 1, resolution 72 x 72 dpi\n");
  EXPECT_NE(r.err.find("list-that-is-not-there.wkl: no such file"), std::string::npos) << r.err;
}

// Metafiles have no signature: info takes them by their extension, as the
// converter does, and names the kind it drew.
TEST_F(CliRun, InfoTakesMetafilesByTheirExtension) {
  // Kept without an extension so that both suffixes can be appended to the string; the first copy
  // is named .EMF to check that upper case is accepted.
  const fs::path drawing = fs::path(PXM_CORPUS_DIR) / "wmf" / "pillow" / "drawing";
  fs::copy_file(drawing.string() + ".emf", dir / "in" / "drawing.EMF");
  fs::copy_file(drawing.string() + ".wmf", dir / "in" / "drawing.wmf");
  CliResult r = RunCli({"info", "in/drawing.EMF", "in/drawing.wmf"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("in/drawing.EMF: Enhanced metafile, 110 x 110, SampleBits 8, SampleCount 3"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("in/drawing.wmf: Windows metafile, 110 x 110, SampleBits 8, SampleCount 3"), std::string::npos)
      << r.out;
}

TEST_F(CliRun, EntriesThatAreNoFileSayWhatTheyAre) {
  // A folder and a text file both carry the .bmp extension, so the name alone must not make them
  // pass as images.
  fs::create_directories(dir / "in" / "folder.bmp");
  WriteText(dir / "in" / "notes.bmp", "plain text");
  struct Case {
    const char* path;
    const char* convertSays;  // after "path: "
    const char* infoSays;
  };
  const Case cases[] = {
      {"in/gone.bmp", "skipped: no such file", "no such file"},
      {"in/folder.bmp", "skipped: a folder, not a file", "a folder, not a file"},
      {"in/notes.bmp", "skipped: not a recognised image", "not a recognised image"},
  };
  for (const Case& c : cases) {
    // One entry per run, so the error stream can be compared as exactly one line.
    CliResult converted = RunCli({"convert", "--format", "bmp", "--dest", "OUT", c.path}, dir.path());
    EXPECT_EQ(converted.status, 1);
    EXPECT_EQ(converted.err, std::string(c.path) + ": " + c.convertSays + "\n");
    CliResult info = RunCli({"info", c.path}, dir.path());
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.err, std::string(c.path) + ": " + c.infoSays + "\n");
  }
}

}  // namespace
