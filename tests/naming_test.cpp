/*
 * Checks how a batch run chooses the file each converted picture is written to. A destination path
 * is built from the source name, a prefix and a format index. When that name is taken, a number
 * such as ~1 goes in before the extension. OutputPlanner joins the two steps and settles clashes
 * from the overwrite settings in a shared BatchRunState, a yes or no question, the files on disk
 * and the names it has already given out. A plain model of the same rule is run beside the planner
 * on random clashes, and the last test covers the colour modes each format offers.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/batchstate.h"
#include "app/outformats.h"
#include "app/outputnaming.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

TEST(OutputPath, ReplacesTheExtensionLettersAndAddsThePrefix) {
  struct Case {
    const char* source;
    const char* prefix;
    int format;
    const char* expected;
  };
  // Only the part after the last dot is replaced, so archive.tar.gz keeps its .tar and becomes
  // archive.tar.bmp. The capitals of scan.BMP do not carry over to the new extension.
  const Case cases[] = {
      {"/in/holiday.jpeg", "new_", 0, "/out/new_holiday.gif"},
      {"/in/holiday.jpeg", "new_", 2, "/out/new_holiday.jpeg"},
      {"/in/a.tiff", "", 12, "/out/a.png"},
      {"/in/scan.BMP", "", 23, "/out/scan.rle"},
      {"/in/archive.tar.gz", "", 20, "/out/archive.tar.bmp"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OutputPathFor(c.source, "/out", c.prefix, c.format), fs::path(c.expected)) << c.source;
}

TEST(MakeUniqueName, TakesTheFirstFreeNumberBeforeTheExtension) {
  ScratchDir dir;
  WriteText(dir / "a.gif", "");
  WriteText(dir / "a~1.gif", "");
  WriteText(dir / "x_a.gif", "");
  WriteText(dir / "x_a~1.gif", "");
  // MakeUniqueName learns what is taken only through this callback, so a caller can count other
  // things than files as taken.
  auto exists = [](const fs::path& p) { return fs::exists(p); };
  EXPECT_EQ(MakeUniqueName(dir / "a.gif", exists), dir / "a~2.gif");
  EXPECT_EQ(MakeUniqueName(dir / "x_a.gif", exists), dir / "x_a~2.gif");
}

TEST(MakeUniqueName, WhenEveryNumberIsTakenThereIsNoName) {
  // Handing out ~99999 anyway would overwrite that file.
  int asked = 0;
  // The comma expression counts the call and then reports the name as taken. A total of 99999
  // matches the numbers 1 to 99999 asked once each, with no extra call for p.gif itself.
  EXPECT_FALSE(MakeUniqueName("/out/p.gif", [&](const fs::path&) { return ++asked, true; }));
  EXPECT_EQ(asked, 99999);
}

class Planner : public ::testing::Test {
 protected:
  void SetUp() override {
    state.DestinationFolder = out.path();
    state.OutputFormatIndex = 0;  // gif
  }
  // The answers are copied into the handler, while the questions go to the fixture, which must
  // therefore outlive the planner. The n-th question takes the n-th answer, and at() throws when
  // there are more questions than answers, so an empty list means that no question may be asked.
  OutputPlanner MakePlanner(std::vector<bool> answers) {
    return OutputPlanner(state, [this, answers](const std::string& question) {
      questions.push_back(question);
      return answers.at(questions.size() - 1);
    });
  }
  ScratchDir in, out;
  // The planner works on this object rather than on a copy: it records here that the question was
  // asked and what the answer was.
  BatchRunState state;
  std::vector<std::string> questions;
};

TEST_F(Planner, AsksOnceAndTheAnswerHoldsForTheRestOfTheRun) {
  for (const char* name : {"a.gif", "b.gif"}) WriteText(out / name, "old");
  for (bool answer : {false, true}) {
    // Answers are picked by the number of questions so far, so the list has to be empty before
    // each new planner.
    questions.clear();
    // Without this reset the "no" of the first round would still hold in the second, and the "yes"
    // would never be asked for.
    state.OverwriteAsked = false;
    OutputPlanner planner = MakePlanner({answer});
    fs::path a = planner.Decide(in / "a.png");
    fs::path b = planner.Decide(in / "b.png");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0],
              "File: a.gif already exists in this folder, do you want to overwrite files that already exists? "
              "Answering YES will overwrite all other files that already exists in this folder.");
    EXPECT_EQ(a, out / (answer ? "a.gif" : "a~1.gif"));
    EXPECT_EQ(b, out / (answer ? "b.gif" : "b~1.gif"));
  }
}

TEST_F(Planner, OverwriteOnNeverAsks) {
  WriteText(out / "a.gif", "old");
  state.OverwriteExisting = true;
  OutputPlanner planner = MakePlanner({});
  EXPECT_EQ(planner.Decide(in / "a.png"), out / "a.gif");
  EXPECT_TRUE(questions.empty());
}

TEST_F(Planner, NoQuestionHandlerMeansNo) {
  WriteText(out / "a.gif", "old");
  OutputPlanner planner(state, nullptr);
  EXPECT_EQ(planner.Decide(in / "a.png"), out / "a~1.gif");
  // A missing handler still counts as asked and answered with no, so later clashes in the run are
  // numbered too.
  EXPECT_TRUE(state.OverwriteAsked);
  EXPECT_FALSE(state.OverwriteAnswer);
}

TEST_F(Planner, ANameGivenEarlierInTheRunIsNeverGivenAgain) {
  // Nothing exists yet on disk: the claims alone keep the names apart, even
  // with overwriting on.
  for (bool overwrite : {false, true}) {
    state.OverwriteExisting = overwrite;
    // A new planner starts without claims, which is why x.gif is free again in the second round
    // although the state object is the same.
    OutputPlanner planner = MakePlanner({});
    EXPECT_EQ(planner.Decide(in / "one" / "x.png"), out / "x.gif");
    EXPECT_EQ(planner.Decide(in / "two" / "x.bmp"), out / "x~1.gif");
    EXPECT_EQ(planner.Decide(in / "three" / "x.tif"), out / "x~2.gif");
    EXPECT_TRUE(questions.empty());
  }
}

TEST_F(Planner, AnOutputNeverReplacesAnotherEntrysSource) {
  // Converting into the sources' own folder: a.png must not overwrite a.gif
  // before a.gif itself is converted; a.gif may replace itself.
  state.DestinationFolder = in.path();
  state.OverwriteExisting = true;
  WriteText(in / "a.png", "IMG");
  WriteText(in / "a.gif", "IMG");
  OutputPlanner planner = MakePlanner({});
  // Both sources are made known before the first Decide, because a.png is decided while a.gif
  // still waits to be converted.
  planner.AddSource(in / "a.png");
  planner.AddSource(in / "a.gif");
  EXPECT_EQ(planner.Decide(in / "a.png"), in / "a~1.gif");
  EXPECT_EQ(planner.Decide(in / "a.gif"), in / "a.gif");
}

// The naming rule written the plain way: every candidate from ~1 up, against
// the files there before the run and the names handed out so far. An
// empty result stands for "no name left".
struct FirstFreeModel {
  // The two sets stay apart because overwriting may replace an existing file but never a name
  // claimed in this run.
  std::set<std::string> existing, claimed;
  bool overwrite = false, asked = false, answer = false;
  int limit = kMaxNameNumber;

  std::string Decide(const std::string& name) {
    // Numbered candidates are held against both sets even with overwriting on: permission to
    // overwrite covers only the plain name.
    auto taken = [&](const std::string& n) { return existing.contains(n) || claimed.contains(n); };
    std::string out = name;
    bool numbered = claimed.contains(out);
    if (!numbered && !overwrite && existing.contains(out)) {
      if (!asked) asked = true;
      numbered = !answer;
    }
    if (numbered) {
      // The name must contain a dot, since substr would throw on the position rfind returns when
      // there is none. The test passes names ending in .gif.
      const size_t dot = name.rfind('.');
      out.clear();
      for (int n = 1; n <= limit && out.empty(); ++n) {
        std::string candidate = name.substr(0, dot) + "~" + std::to_string(n) + name.substr(dot);
        if (!taken(candidate)) out = candidate;
      }
      // Returning before the insert keeps a failed entry from claiming the empty name.
      if (out.empty()) return out;
    }
    claimed.insert(out);
    return out;
  }
};

TEST_F(Planner, NumberedNamesAreThoseOfTheFirstFreeRuleOnRandomClashes) {
  // Same-named sources from many folders into a destination that already
  // holds some of the names and numbered names, with gaps; sometimes with
  // so few numbers that they run out.
  const char* const bases[] = {"cover", "IMG_0001", "a"};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    // A fixed seed gives the same sequence on each run, so the seed and entry in a failure message
    // are enough to repeat it.
    std::mt19937 random(seed);
    ScratchDir dest;
    state.DestinationFolder = dest.path();
    state.OverwriteExisting = random() % 4 == 0;
    state.OverwriteAsked = false;
    FirstFreeModel model;
    model.overwrite = state.OverwriteExisting;
    model.answer = random() % 2 == 0;
    // With a limit of 12 a base has at most 13 names, the plain one and ~1 to ~12. Three bases
    // give 39 names for 60 entries, so at least 21 entries must fail in every fifth seed.
    model.limit = seed % 5 == 0 ? 12 : kMaxNameNumber;
    for (const char* base : bases) {
      if (random() % 2) model.existing.insert(std::string(base) + ".gif");
      for (int n = 1; n <= 20; ++n)
        if (random() % 3 == 0) model.existing.insert(std::string(base) + "~" + std::to_string(n) + ".gif");
    }
    for (const std::string& name : model.existing) WriteText(dest / name, "old");

    questions.clear();
    OutputPlanner planner(
        state, [&](const std::string& q) { return questions.push_back(q), model.answer; }, model.limit);
    for (int i = 0; i < 60; ++i) {
      const std::string base = bases[random() % 3];
      const fs::path source = in / ("folder" + std::to_string(i)) / (base + ".png");
      // The model decides first and claims the name as it does so. Both sides must see the entries
      // in the same order, or their claims would drift apart.
      const std::string expected = model.Decide(base + ".gif");
      if (expected.empty()) {
        EXPECT_THROW(planner.Decide(source), std::runtime_error) << "seed " << seed << " entry " << i;
      } else {
        EXPECT_EQ(planner.Decide(source), dest / expected) << "seed " << seed << " entry " << i;
      }
    }
    EXPECT_EQ(questions.size(), model.asked ? 1u : 0u) << "seed " << seed;
  }
}

TEST_F(Planner, RunningOutOfNumbersFailsTheEntryAndOverwritesNothing) {
  WriteText(out / "p.gif", "first");
  WriteText(out / "p~2.gif", "second");
  // The limit of 3 leaves few names: p.gif exists and may not be overwritten, ~1 is free, ~2
  // exists and ~3 is free. Two entries get a name and the third finds none.
  OutputPlanner planner(state, nullptr, 3);
  EXPECT_EQ(planner.Decide(in / "1" / "p.png"), out / "p~1.gif");
  EXPECT_EQ(planner.Decide(in / "2" / "p.png"), out / "p~3.gif");
  try {
    planner.Decide(in / "3" / "p.png");
    ADD_FAILURE() << "a fourth p.gif got a name";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "no free name is left for p.gif: p~1.gif to p~3.gif are all taken");
  }
  EXPECT_EQ(ReadText(out / "p~2.gif"), "second");
}

TEST_F(Planner, WorkGrowsLinearlyWithSameNamedSources) {
  // Every album's cover.jpg: the n-th clash must not try the n-1 names
  // before it, nor ask the file system about each of them.
  for (int n = 0; n < 50; ++n) WriteText(out / ("cover~" + std::to_string(2 * n + 1) + ".gif"), "");
  // The files on disk hold the odd numbers 1 to 99, so free numbers lie between taken ones at
  // first and follow on without gaps from 100.
  std::map<int, OutputPlanner::Work> work;
  for (int count : {1000, 4000}) {
    OutputPlanner planner(state, nullptr);
    for (int i = 0; i < count; ++i) planner.Decide(in / std::to_string(i) / "cover.jpg");
    work[count] = planner.WorkDone();
    // Each entry examines one free name, plus the 50 files that were there.
    EXPECT_LE(work[count].probes, static_cast<uint64_t>(count + 50)) << count;
    EXPECT_LE(work[count].fileSystemCalls, static_cast<uint64_t>(8 * count)) << count;
  }
  // Four times the entries may cost at most five times the calls. Work that grew with the square
  // of the count would cost about sixteen times as much.
  EXPECT_LE(work[4000].fileSystemCalls, 5 * work[1000].fileSystemCalls);
}

TEST(ColorLists, DefaultsAndShortNamesFollowTheSetupDialog) {
  struct Case {
    const char* ext;
    const char* expectedDefault;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {"gif", "256", {"bw", "16", "256", "grey"}},
      {"jpg", "true", {"grey", "true"}},
      {"bmp", "true", {"bw", "16", "256", "grey", "true"}},
      {"tga", "true", {"256", "grey", "true"}},
      {"rle", "256", {"16", "256"}},
      {"pbm", "bw", {"bw"}},
      {"pgm", "grey", {"grey"}},
      {"ico", "true", {"true"}},
  };
  for (const Case& c : cases) {
    auto index = OutputFormatFromExtension(c.ext);
    // The index is dereferenced below, so an unknown extension has to end the test here.
    ASSERT_TRUE(index) << c.ext;
    const TColorList list = kOutputFormats[*index].colorList;
    EXPECT_EQ(ColorModeShortName(DefaultColorModeOf(list)), c.expectedDefault) << c.ext;
    std::vector<std::string> offered;
    for (TColorMode m : ColorModesOf(list)) offered.emplace_back(ColorModeShortName(m));
    EXPECT_EQ(offered, c.offered) << c.ext;
  }
  // A leading dot and capitals are accepted when looking up an extension.
  EXPECT_EQ(OutputFormatFromExtension(".JPX"), 8);
  EXPECT_FALSE(OutputFormatFromExtension("tiff"));  // the list writes tif only
  // Reading is more lenient than writing: "Gray" is understood, while the short name given out is
  // "grey".
  EXPECT_EQ(ColorModeFromShortName("Gray"), cmGrayscale);
  EXPECT_EQ(ColorModeFromText("256 Colors (8 bit)"), cmColors256);
}

}  // namespace
