#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <numeric>
#include <vector>

#include "core/progress.h"
#include "core/pxstream.h"

namespace fs = std::filesystem;

namespace {

fs::path TempPath(const char* name) { return fs::temp_directory_path() / (std::string("pxm_stream_") + name); }

// Runs the same sequence of reads, writes and seeks on a stream and checks
// the contents and positions: both stream kinds must behave the same.
void ExerciseStream(TPxStream& s) {
  std::vector<uint8_t> data(200000);
  std::iota(data.begin(), data.end(), 0);
  ASSERT_EQ(s.Write(data.data(), 100), 100u);
  ASSERT_EQ(s.Write(data.data() + 100, data.size() - 100), data.size() - 100);
  EXPECT_EQ(s.Position(), 200000);
  EXPECT_EQ(s.Size(), 200000);

  EXPECT_EQ(s.Seek(0, soBeginning), 0);
  for (int i = 0; i < 70000; ++i) ASSERT_EQ(s.ReadByte(), i & 0xFF) << i;
  EXPECT_EQ(s.Position(), 70000);
  EXPECT_EQ(s.Seek(-10, soCurrent), 69990);
  EXPECT_EQ(s.ReadByte(), 69990 & 0xFF);
  EXPECT_EQ(s.Seek(-1, soEnd), 199999);
  EXPECT_EQ(s.ReadByte(), 199999 & 0xFF);
  EXPECT_EQ(s.ReadByte(), -1);
  EXPECT_EQ(s.Seek(-5, soBeginning), -1);

  // Overwrite in the middle after reading, then read across the change.
  s.Seek(1000, soBeginning);
  uint8_t patch[3] = {0xAA, 0xBB, 0xCC};
  ASSERT_EQ(s.Write(patch, 3), 3u);
  EXPECT_EQ(s.Position(), 1003);
  s.Seek(999, soBeginning);
  std::vector<uint8_t> got(5);
  ASSERT_EQ(s.Read(got.data(), 5), 5u);
  EXPECT_EQ(got, (std::vector<uint8_t>{static_cast<uint8_t>(999 & 0xFF), 0xAA, 0xBB, 0xCC, static_cast<uint8_t>(1003 & 0xFF)}));

  // Large read straight past the buffer, then a short read at the end.
  s.Seek(0, soBeginning);
  std::vector<uint8_t> all(300000);
  EXPECT_EQ(s.Read(all.data(), all.size()), 200000u);
  EXPECT_EQ(all[1000], 0xAA);
  EXPECT_EQ(all[150000], 150000 & 0xFF);

  // Writing past the end extends the stream.
  s.Seek(0, soEnd);
  s.Write(patch, 1);
  EXPECT_EQ(s.Size(), 200001);
  bool ok = true;
  s.Seek(0, soBeginning);
  EXPECT_EQ(s.ReadU16LE(ok), 0x0100);
  EXPECT_EQ(s.ReadU32BE(ok), 0x02030405u);
  EXPECT_TRUE(ok);
  s.Seek(-1, soEnd);
  s.ReadU16BE(ok);
  EXPECT_FALSE(ok);
}

}  // namespace

TEST(Streams, MemoryStreamBehaves) {
  TPxMemoryStream m;
  ExerciseStream(m);
}

TEST(Streams, FileStreamBehavesAndPersists) {
  auto path = TempPath("rw.bin");
  {
    TPxFileStream f;
    ASSERT_TRUE(f.Open(path.string(), TPxFileStream::fmCreate));
    ExerciseStream(f);
    EXPECT_TRUE(f.Close());
  }
  EXPECT_EQ(fs::file_size(path), 200001u);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(path.string(), bytes));
  EXPECT_EQ(bytes[1001], 0xBB);
  fs::remove(path);
}

TEST(Streams, MemorySeekPastEndPadsWithZeros) {
  TPxMemoryStream m;
  m.Seek(4, soBeginning);
  uint8_t x = 7;
  m.Write(&x, 1);
  ASSERT_EQ(m.Size(), 5);
  EXPECT_EQ(m.Data()[0], 0);
  EXPECT_EQ(m.Data()[4], 7);
}

TEST(Streams, OpenMissingFileFails) {
  TPxFileStream f;
  EXPECT_FALSE(f.Open("/nonexistent-dir/x.bin", TPxFileStream::fmOpenRead));
  EXPECT_EQ(f.ReadByte(), -1);
}

TEST(Streams, CheckedWriteSetsAbortOnShortWrite) {
  // /dev/full accepts the open but refuses every byte on flush.
  TPxFileStream f;
  if (!f.Open("/dev/full", TPxFileStream::fmOpenReadWrite)) GTEST_SKIP() << "/dev/full unavailable";
  bool aborted = false;
  TProgressRec p;
  p.aborted = &aborted;
  std::vector<uint8_t> big(200000, 1);  // bigger than the buffer: written through
  EXPECT_FALSE(CheckedWrite(p, f, big.data(), big.size()));
  EXPECT_TRUE(aborted);

  TPxMemoryStream m;
  aborted = false;
  EXPECT_TRUE(CheckedWrite(p, m, big.data(), 10));
  EXPECT_FALSE(aborted);
}
