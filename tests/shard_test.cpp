/*
 * Checks how a file list is divided among several runs without the runs talking to each other.
 * ParseShard reads "k/n", CommonFolder and RelativeKey reduce each path to a key that does not
 * depend on where the tree is mounted, and ShardOf maps the key to a number from 1 to n. Runs
 * agree on who takes which file only while key and hash stay the same everywhere.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/shard.h"

namespace fs = std::filesystem;

namespace {

TEST(Shard, ParsesKOfNAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    int index, count;  // 0: refused
  };
  const Case cases[] = {{"1/1", 1, 1}, {"3/4", 3, 4}, {"12/12", 12, 12}, {"0/3", 0, 0}, {"4/3", 0, 0},
                        {"3", 0, 0},   {"a/b", 0, 0}, {"1/0", 0, 0},     {"1/2x", 0, 0}, {"-1/2", 0, 0},
                        {"/2", 0, 0},  {"1/", 0, 0},  {" 1/2", 0, 0}};
  for (const Case& c : cases) {
    const auto parsed = ParseShard(c.text);
    if (c.count == 0) {
      EXPECT_FALSE(parsed) << c.text;
    } else {
      // ASSERT stops the test here, because the next lines dereference parsed.
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(parsed->index, c.index) << c.text;
      EXPECT_EQ(parsed->count, c.count) << c.text;
    }
  }
}

TEST(Shard, HashIsFnv1a64) {
  // The published test vectors of FNV-1a, 64 bits.
  EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(Fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

TEST(Shard, KeysAreThePathsBelowTheCommonFolderWhereverItIsMounted) {
  // The third path takes a detour through "." and "z/..", yet must give the same key as the plain
  // path in the other list, 2020/w.tif.
  const std::vector<fs::path> here = {"/mnt/a/scans/2019/x.tif", "/mnt/a/scans/2020/y.tif",
                                      "/mnt/a/scans/2020/./z/../w.tif"};
  const std::vector<fs::path> there = {"/srv/archive/scans/2019/x.tif", "/srv/archive/scans/2020/y.tif",
                                       "/srv/archive/scans/2020/w.tif"};
  EXPECT_EQ(CommonFolder(here), fs::path("/mnt/a/scans"));
  EXPECT_EQ(CommonFolder(there), fs::path("/srv/archive/scans"));
  for (size_t i = 0; i < here.size(); ++i) {
    const std::string key = RelativeKey(here[i], CommonFolder(here));
    EXPECT_EQ(key, RelativeKey(there[i], CommonFolder(there)));
    EXPECT_EQ(ShardOf(key, 7), ShardOf(RelativeKey(there[i], CommonFolder(there)), 7));
  }
  EXPECT_EQ(RelativeKey(here[2], CommonFolder(here)), "2020/w.tif");
  // With a single file the common folder is its parent, so the key is the bare file name and not
  // empty.
  EXPECT_EQ(CommonFolder({"/one/file.bmp"}), fs::path("/one"));
}

TEST(Shard, EveryKeyFallsInExactlyOneShardAndEveryShardGetsSome) {
  for (int count : {1, 2, 5, 16}) {
    // Shards count from 1, hence the extra element; slot 0 stays unused.
    std::vector<int> sizes(static_cast<size_t>(count) + 1, 0);
    for (int i = 0; i < 2000; ++i) {
      const int shard = ShardOf("folder/" + std::to_string(i) + ".jpg", count);
      ASSERT_GE(shard, 1);
      ASSERT_LE(shard, count);
      ++sizes[static_cast<size_t>(shard)];
    }
    // 2000 keys: each of up to 16 shards expects 125, far above zero.
    for (int k = 1; k <= count; ++k) EXPECT_GT(sizes[static_cast<size_t>(k)], 2000 / count / 2) << k << "/" << count;
  }
}

}  // namespace
