// Splitting one worklist among processes: N shards, run in any order into
// one folder, write exactly the files one run writes, each file by one shard.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "clirun.h"
#include "scaletest_util.h"

namespace fs = std::filesystem;

namespace {

// Sources named alike in several folders, so that numbered names are
// handed out, plus one file that is no image.
std::vector<std::string> MakeSources(const fs::path& root) {
  std::vector<std::string> files;
  // Four folders times three names give 12 images, all bound for one destination, so each name is
  // wanted four times.
  const char* folders[] = {"a", "b", "c", "d"};
  const char* names[] = {"x.bmp", "y.bmp", "z.bmp"};
  uint32_t seed = 1;
  for (const char* folder : folders)
    for (const char* name : names) {
      const fs::path file = root / folder / name;
      // The seed runs from 1 to 12 and no two images get the same size: seed 1 gives 4 by 3, seed
      // 12 gives 5 by 2. An output written under another source's number therefore differs in
      // content.
      WriteText(file, SmallBmp(3 + seed % 5, 2 + seed % 3, seed));
      files.push_back(file.string());
      ++seed;
    }
  WriteText(root / "a" / "notes.bmp", "not an image");
  files.push_back((root / "a" / "notes.bmp").string());
  return files;
}

// Only builds the argument list; the caller runs it. The extra options go in before the files, and
// the file order stays as given, so the whole run and the shards are handed the same worklist.
std::vector<std::string> Convert(const fs::path& dest, const std::vector<std::string>& files,
                                 std::vector<std::string> extra) {
  std::vector<std::string> args = {"convert", "--format", "png", "--jobs", "2", "--dest", dest.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

// One run fills "whole" and the shards fill "split", both starting with the same x.png. The
// reports show which shard wrote what, and the folders are compared at the end.
TEST(CliShard, ShardsInAnyOrderWriteExactlyWhatOneRunWrites) {
  for (int count : {2, 3}) {
    ScratchDir dir;
    const std::vector<std::string> files = MakeSources(dir / "src");
    // A file already in the destination takes the first name of a clash.
    for (const char* dest : {"whole", "split"}) WriteText(dir / dest / "x.png", "there before");

    CliResult whole = RunCli(Convert(dir / "whole", files, {}), dir.path());
    ASSERT_EQ(whole.status, 1) << whole.err;  // notes.bmp is skipped

    std::map<std::string, std::string> writtenBy;  // output -> shard
    for (int k = count; k >= 1; --k) {           // the last shard first
      const std::string shard = std::to_string(k) + "/" + std::to_string(count);
      const fs::path report = dir / ("report-" + std::to_string(k) + ".jsonl");
      CliResult r = RunCli(Convert(dir / "split", files,
                                   {"--shard", shard, "--journal", (dir / "journals" / (std::to_string(k) + ".jsonl")).string(),
                                    "--report", report.string()}),
                           dir.path());
      // Only the shard that gets notes.bmp has something to skip and ends with 1. Which one that
      // is stays open, so both statuses pass.
      EXPECT_TRUE(r.status == 0 || r.status == 1) << shard << ": " << r.err;
      size_t converted = 0;
      for (const nlohmann::json& line : JsonLines(report)) {
        ASSERT_TRUE(line.is_object()) << shard;
        // The summary test must come first: reading a key with [] from a const JSON object
        // requires that the key is there. Skipped files wrote nothing and are passed over.
        if (line.contains("summary") || line["outcome"] != "converted") continue;
        const std::string output = fs::path(line["output"].get<std::string>()).filename().string();
        // emplace keeps the first entry when the name is already taken, so on a clash the message
        // can name both shards.
        EXPECT_TRUE(writtenBy.emplace(output, shard).second)
            << output << " written by " << writtenBy[output] << " and " << shard;
        ++converted;
      }
      EXPECT_GT(converted, 0u) << shard << " converted nothing: the split proves nothing";
    }
    const auto expected = FolderContent(dir / "whole");
    EXPECT_EQ(FolderContent(dir / "split"), expected) << count << " shards";
    // 12 written names plus the earlier x.png make 13 files.
    EXPECT_EQ(writtenBy.size() + 1, expected.size());  // all but the file there before
    // x.png is taken, so all four x.bmp sources need a number and the last one gets x~4.png.
    EXPECT_TRUE(expected.contains("x~4.png")) << "the clash is numbered past the file there before";
  }
}

TEST(CliShard, ShardTextAndAMissingJournalAreUsageErrors) {
  ScratchDir dir;
  const std::vector<std::string> files = MakeSources(dir / "src");
  // 0 and 4 lie outside 1 to 3, "2" lacks the total, and the last row has a valid shard but no
  // journal.
  const std::vector<std::vector<std::string>> cases = {{"--shard", "0/3", "--journal", "j"},
                                                       {"--shard", "4/3", "--journal", "j"},
                                                       {"--shard", "2", "--journal", "j"},
                                                       {"--shard", "1/2"}};
  for (const auto& extra : cases) {
    CliResult r = RunCli(Convert(dir / "out", files, extra), dir.path());
    EXPECT_EQ(r.status, 2) << extra[1] << " " << r.err;
    // The message has to name the option, so a usage error about something else does not pass.
    EXPECT_NE(r.err.find("--shard"), std::string::npos) << r.err;
  }
  // x.png is the name the first source would take in an empty folder, so its absence shows that
  // the refused runs did not convert it.
  EXPECT_FALSE(fs::exists(dir / "out" / "x.png"));
}

TEST(CliShard, HelpSaysShardsCountFromOne) {
  ScratchDir dir;
  CliResult r = RunCli({"convert", "--help"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("K counts from 1 to N"), std::string::npos) << r.out;
}

}  // namespace
