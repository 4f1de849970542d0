#include <gtest/gtest.h>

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
  auto exists = [](const fs::path& p) { return fs::exists(p); };
  EXPECT_EQ(MakeUniqueName(dir / "a.gif", exists), dir / "a~2.gif");
  EXPECT_EQ(MakeUniqueName(dir / "x_a.gif", exists), dir / "x_a~2.gif");
}

TEST(MakeUniqueName, WhenEveryNumberIsTakenTheLastOneIsUsed) {
  int asked = 0;
  fs::path result = MakeUniqueName("/out/p.gif", [&](const fs::path&) { return ++asked, true; });
  EXPECT_EQ(result, fs::path("/out/p~99999.gif"));
  EXPECT_EQ(asked, 99999);
}

class Planner : public ::testing::Test {
 protected:
  void SetUp() override {
    state.DestinationFolder = out.path();
    state.OutputFormatIndex = 0;  // gif
  }
  OutputPlanner MakePlanner(std::vector<bool> answers) {
    return OutputPlanner(state, [this, answers](const std::string& question) {
      questions.push_back(question);
      return answers.at(questions.size() - 1);
    });
  }
  ScratchDir in, out;
  BatchRunState state;
  std::vector<std::string> questions;
};

TEST_F(Planner, AsksOnceAndTheAnswerHoldsForTheRestOfTheRun) {
  for (const char* name : {"a.gif", "b.gif"}) WriteText(out / name, "old");
  for (bool answer : {false, true}) {
    questions.clear();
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
  EXPECT_TRUE(state.OverwriteAsked);
  EXPECT_FALSE(state.OverwriteAnswer);
}

TEST_F(Planner, ANameGivenEarlierInTheRunIsNeverGivenAgain) {
  // Nothing exists yet on disk: the claims alone keep the names apart, even
  // with overwriting on.
  for (bool overwrite : {false, true}) {
    state.OverwriteExisting = overwrite;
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
  planner.AddSource(in / "a.png");
  planner.AddSource(in / "a.gif");
  EXPECT_EQ(planner.Decide(in / "a.png"), in / "a~1.gif");
  EXPECT_EQ(planner.Decide(in / "a.gif"), in / "a.gif");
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
    ASSERT_TRUE(index) << c.ext;
    const TColorList list = kOutputFormats[*index].colorList;
    EXPECT_EQ(ColorModeShortName(DefaultColorModeOf(list)), c.expectedDefault) << c.ext;
    std::vector<std::string> offered;
    for (TColorMode m : ColorModesOf(list)) offered.emplace_back(ColorModeShortName(m));
    EXPECT_EQ(offered, c.offered) << c.ext;
  }
  EXPECT_EQ(OutputFormatFromExtension(".JPX"), 8);
  EXPECT_FALSE(OutputFormatFromExtension("tiff"));  // the list writes tif only
  EXPECT_EQ(ColorModeFromShortName("Gray"), cmGrayscale);
  EXPECT_EQ(ColorModeFromText("256 Colors (8 bit)"), cmColors256);
}

}  // namespace
