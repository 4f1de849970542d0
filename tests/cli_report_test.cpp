// --report: one JSON object per entry and a last one with the totals,
// whatever the file names hold.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "clirun.h"
#include "scaletest_util.h"

namespace fs = std::filesystem;

namespace {

TEST(CliReport, OneObjectPerEntryWithItsOutcomeAndTheTotalsLast) {
  ScratchDir dir;
  // outcome is the exact text the report must give for this file.
  struct Source {
    std::string name, content, outcome;
  };
  std::string truncated = SmallBmp(40, 30, 3);
  truncated.resize(200);  // its pixels end early: converted with a warning
  // The second name holds a line break, a tab, two other control characters, a quote and a
  // backslash, which JSON must all escape. The names also serve as keys when the report is read
  // back.
  const std::vector<Source> sources = {
      {"plain.bmp", SmallBmp(5, 4, 1), "converted"},
      {std::string("line\nbreak\ttab\x01\x1f\"q\\.bmp"), SmallBmp(7, 2, 2), "converted"},
      {"short.bmp", truncated, "converted with a warning"},
      {"words.bmp", "no image here", "skipped"},
      {"gone.bmp", "", "skipped"},
  };
  std::vector<std::string> args = {"convert", "--format", "png", "--dest", "OUT", "--report", "r.jsonl"};
  for (const Source& s : sources) {
    // gone.bmp is never written but still goes on the command line, so it stands for a source that
    // does not exist.
    if (s.name != "gone.bmp") WriteText(dir / "in" / s.name, s.content);
    args.push_back((dir / "in" / s.name).string());
  }
  CliResult r = RunCli(args, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;

  // Control characters are escaped: a name with a line break is one line.
  const std::vector<nlohmann::json> lines = JsonLines(dir / "r.jsonl");
  ASSERT_EQ(lines.size(), sources.size() + 1);
  // Entries are looked up by source path, so the test does not depend on their order. With the
  // line count fixed above, finding all five paths also means that none is reported twice.
  std::map<std::string, nlohmann::json> bySource;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    ASSERT_TRUE(lines[i].is_object()) << i;
    bySource[lines[i]["source"].get<std::string>()] = lines[i];
  }
  for (const Source& s : sources) {
    const std::string path = (dir / "in" / s.name).string();
    ASSERT_TRUE(bySource.contains(path)) << s.name;
    const nlohmann::json& e = bySource[path];
    EXPECT_EQ(e["outcome"], s.outcome) << s.name;
    EXPECT_TRUE(e["milliseconds"].is_number()) << s.name;
    // The prefix also matches "converted with a warning": a truncated source still yields an
    // output file, with its sizes and pixels reported.
    if (s.outcome.starts_with("converted")) {
      // Joining to dir works for both kinds of path: a relative output is taken from the scratch
      // folder, an absolute one replaces it.
      const fs::path output = dir / e["output"].get<std::string>();
      EXPECT_EQ(e["output_bytes"], fs::file_size(output)) << s.name;
      EXPECT_EQ(e["input_bytes"], s.content.size()) << s.name;
      EXPECT_TRUE(e["pixels"].is_object()) << s.name;
    } else {
      EXPECT_TRUE(e["output"].is_null()) << s.name;
      EXPECT_FALSE(e["reason"].get<std::string>().empty()) << s.name;
    }
    if (s.outcome == "converted with a warning") EXPECT_FALSE(e["reason"].get<std::string>().empty());
  }
  EXPECT_EQ(bySource[(dir / "in" / "plain.bmp").string()]["pixels"], (nlohmann::json{{"width", 5}, {"height", 4}}));
  // The totals must account for all five sources: 2 converted, 1 with a warning, 2 skipped. The
  // skipped ones are not counted as failed, yet they made the exit status 1.
  const nlohmann::json& total = lines.back()["summary"];
  EXPECT_EQ(total["converted"], 2);
  EXPECT_EQ(total["converted_with_warning"], 1);
  EXPECT_EQ(total["skipped"], 2);
  EXPECT_EQ(total["failed"], 0);
}

}  // namespace
