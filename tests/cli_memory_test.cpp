// Memory and temporary storage of whole conversions, measured on the real
// program in a child process.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "clirun.h"
#include "core/imageio.h"
#include "core/pxbitmap.h"
#include "fulltempfolder.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t MiB = 1 << 20;

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// A BMP of fileSize bytes whose header claims width x height pixels of the
// given depth and compression; the rest of the file is zero data.
void WriteClaimingBmp(const fs::path& path, int64_t fileSize, int32_t width, int32_t height, uint16_t bits,
                      uint32_t compression, std::vector<uint8_t> palette) {
  std::vector<uint8_t> v(static_cast<size_t>(fileSize), 0);
  v[0] = 'B';
  v[1] = 'M';
  Put32(v, 2, static_cast<uint32_t>(fileSize));
  Put32(v, 10, static_cast<uint32_t>(54 + palette.size()));
  Put32(v, 14, 40);
  Put32(v, 18, static_cast<uint32_t>(width));
  Put32(v, 22, static_cast<uint32_t>(height));
  v[26] = 1;
  v[28] = static_cast<uint8_t>(bits);
  Put32(v, 30, compression);
  std::copy(palette.begin(), palette.end(), v.begin() + 54);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
}

// A 3000 x 2000 picture (18 MB as 24-bit pixels), saved as BMP.
void WritePicture(const fs::path& path) {
  TImageIO io;
  TPxBitmap& b = *io.Buffer();
  b.AllocateImage(3000, 2000, px24bgr);
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.RowPointer(y);
    for (int32_t x = 0; x < b.Width(); ++x) {
      row[3 * x] = static_cast<uint8_t>(x);
      row[3 * x + 1] = static_cast<uint8_t>(y);
      row[3 * x + 2] = static_cast<uint8_t>(x ^ y);
    }
  }
  io.SaveBmpFile(path.string());
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
}

}  // namespace

// Files whose headers claim far more than their data make the program end
// them with a message, never hold the memory the header asks for.
TEST(CliMemory, HostileHeadersEndWithAMessageWithinTheMemoryGoal) {
  ScratchDir dir;
  const std::vector<uint8_t> redBlue = {0, 0, 255, 0, 255, 0, 0, 0};
  const std::vector<uint8_t> blackWhite = {0, 0, 0, 0, 255, 255, 255, 0};
  WriteClaimingBmp(dir / "unsupported.bmp", 4 * MiB, 16384, 16384, 24, 7, {});
  WriteClaimingBmp(dir / "eighth.bmp", 4 * MiB, 16384, 16384, 1, 0, redBlue);
  WriteClaimingBmp(dir / "eighth-bw.bmp", 4 * MiB, 16384, 16384, 1, 0, blackWhite);
  int64_t peak = 0;
  CliResult r = RunCliMeasured({"convert", "--format", "bmp", "--jobs", "3", "--dest", "OUT", "unsupported.bmp",
                                "eighth.bmp", "eighth-bw.bmp"},
                               dir.path(), peak);
  const std::string all = r.out + r.err;
  EXPECT_EQ(r.status, 1) << all;
  EXPECT_NE(all.find("compression 7 are not supported"), std::string::npos) << all;
  EXPECT_NE(all.find("far more than its"), std::string::npos) << all;
  // The black-and-white one fits the goal as a 1-bit image: it loads what
  // it has, with the warning that it ends early.
  EXPECT_NE(all.find("ends before its image is complete"), std::string::npos) << all;
#ifndef PXM_SANITIZED
  EXPECT_LE(peak, 64 * MiB + 48 * 4 * MiB) << "peak resident memory " << peak / MiB << " MiB";
#endif
  std::cout << "peak resident memory of three hostile files at --jobs 3: " << peak / MiB << " MiB\n";
  EXPECT_FALSE(fs::exists(dir / "OUT" / "eighth.bmp"));
}

TEST(CliMemory, FullTemporaryFolderFailsTheFileAndKeepsTheSource) {
  ScratchDir dir;
  fs::create_directories(dir / "in");
  WritePicture(dir / "in" / "pic.bmp");
  const int result = RunWithFullFolder([&](const std::string& folder) {
    CliResult r = RunCli({"convert", "--format", "bmp", "--memory-limit", "16M", "--delete-originals", "--dest",
                          "OUT", "in/pic.bmp"},
                         dir.path(), {"TMPDIR=" + folder});
    const std::string all = r.out + r.err;
    int failed = 0;
    if (r.status != 1) ++failed, std::fprintf(stderr, "status %d\n", r.status);
    if (all.find("No space left on device") == std::string::npos) ++failed, std::fprintf(stderr, "%s\n", all.c_str());
    return failed;
  });
  if (result == -1) GTEST_SKIP() << "this machine cannot mount a small file system for the test";
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(fs::exists(dir / "in" / "pic.bmp")) << "the source must be kept";
  EXPECT_TRUE(!fs::exists(dir / "OUT") || fs::is_empty(dir / "OUT")) << "no output may be left";
}

TEST(CliMemory, ImagesBeyondTheLimitConvertThroughTheTemporaryFolder) {
  ScratchDir dir;
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "tmp");
  WritePicture(dir / "in" / "pic.bmp");
  CliResult plain = RunCli({"convert", "--format", "bmp", "--dest", "PLAIN", "in/pic.bmp"}, dir.path());
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  CliResult limited = RunCli({"convert", "--format", "bmp", "--memory-limit", "16M", "--delete-originals", "--dest",
                              "LIMITED", "in/pic.bmp"},
                             dir.path(), {"TMPDIR=" + (dir / "tmp").string()});
  ASSERT_EQ(limited.status, 0) << limited.out << limited.err;
  EXPECT_EQ(ReadText(dir / "LIMITED" / "pic.bmp"), ReadText(dir / "PLAIN" / "pic.bmp"));
  EXPECT_FALSE(fs::exists(dir / "in" / "pic.bmp")) << "converted, so the original goes";
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "temporary files are gone afterwards";
}

TEST(CliMemory, MemoryLimitNeedsASize) {
  ScratchDir dir;
  for (const char* bad : {"lots", "12Q", "0", "-5M"}) {
    CliResult r = RunCli({"convert", "--format", "bmp", "--memory-limit", bad, "x.bmp"}, dir.path());
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--memory-limit"), std::string::npos) << bad << ": " << r.err;
  }
}
