/*
 * Hands ReportText two made-up entries and a set of totals, then reads the returned text back line
 * by line as JSON. Listed files come first, in the order given, and one summary object closes the
 * report.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/batchrun.h"
#include "app/runreport.h"

namespace {

// The report the window saves from its end-of-run list: the listed files
// with their outcome and reason, control characters escaped, totals last.
TEST(RunReport, ListedEntriesThenTheTotals) {
  EntryResult warned, failed;
  warned.outcome = TEntryOutcome::Converted;
  warned.warning = "data ended early";
  failed.outcome = TEntryOutcome::Failed;
  failed.reason = "bad\nheader\x01";
  // The totals are passed in on their own and say 3 converted while the list holds 2 entries, so
  // the summary line cannot come from counting the list.
  BatchSummary summary;
  summary.converted = 3;
  summary.warnings = 1;
  summary.failed = 1;
  const std::string text = ReportText({{"/in/a.bmp", warned}, {"/in/b\tc.bmp", failed}}, summary, 12);

  std::istringstream in(text);
  std::vector<nlohmann::json> lines;
  // parse throws on invalid JSON, so a raw line feed or \x01 left inside a string would end the
  // test here.
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["outcome"], "converted with a warning");
  EXPECT_EQ(lines[0]["reason"], "data ended early");
  EXPECT_EQ(lines[1]["outcome"], "failed");
  EXPECT_EQ(lines[1]["source"], "/in/b\tc.bmp");
  EXPECT_EQ(lines[1]["reason"], "bad\nheader\x01");
  EXPECT_TRUE(lines[1]["output"].is_null());
  EXPECT_EQ(lines[2]["summary"]["converted"], 3);
  EXPECT_EQ(lines[2]["summary"]["converted_with_warning"], 1);
  EXPECT_EQ(lines[2]["summary"]["failed"], 1);
  EXPECT_EQ(lines[2]["summary"]["milliseconds"], 12);
}

}  // namespace
