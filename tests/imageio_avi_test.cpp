// AVI frames through the dispatcher: videos made here by the ffmpeg tool
// from frames of known colours, in lossless and lossy codecs, read back
// frame by frame; damaged and disguised files fail cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/imageio.h"
#include "core/pxbitmap.h"
#include "rastercodec_util.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 64, kH = 48, kFrames = 12;

// Far-apart colours: a lossy codec's error never turns one into another.
const Rgb3 kColours[] = {{230, 20, 20}, {20, 230, 20}, {20, 20, 230}, {230, 230, 20}, {20, 230, 230},
                         {230, 20, 230}, {240, 240, 240}, {20, 20, 20},  {130, 130, 130}, {230, 130, 20}};
constexpr int kColourCount = sizeof kColours / sizeof kColours[0];

// Frame k: its top half one colour, its bottom half another, so that both
// the frame and its row order are known.
Rgb3 TopOf(int k) { return kColours[k % kColourCount]; }
Rgb3 BottomOf(int k) { return kColours[(k + 3) % kColourCount]; }

int RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

bool Near(Rgb3 a, Rgb3 b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

struct Codec {
  const char* name;
  const char* args;  // ffmpeg output options
  int tolerance;
  int sampleBits, sampleCount;
};

// Lossless codecs must give the pixels back exactly; the lossy ones with
// key frames only every fifth frame make frame n a decoded-forward frame.
const Codec kCodecs[] = {
    {"rawvideo", "-c:v rawvideo -pix_fmt bgr24", 0, 8, 3},
    {"ffv1", "-c:v ffv1 -pix_fmt bgr0 -g 5", 0, 8, 3},
    {"mjpeg", "-c:v mjpeg -q:v 2 -pix_fmt yuvj444p", 16, 8, 3},
    {"mpeg4", "-c:v mpeg4 -q:v 2 -g 5 -bf 0", 16, 8, 3},
    {"mpeg4-bframes", "-c:v mpeg4 -q:v 2 -g 5 -bf 2", 16, 8, 3},
};

class AviTest : public ::testing::Test {
 protected:
  // An AVI of kFrames frames at 1.5 frames a second: 666.67 ms a frame.
  std::string MakeAvi(const std::string& name, const std::string& codecArgs, const std::string& container = "avi",
                      const std::string& filter = "") {
    const fs::path raw = dir_ / "frames.bgr";
    {
      std::FILE* f = std::fopen(raw.c_str(), "wb");
      EXPECT_NE(f, nullptr);
      for (int k = 0; k < kFrames; ++k)
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            const Rgb3 c = y < kH / 2 ? TopOf(k) : BottomOf(k);
            const uint8_t bgr[3] = {c.b, c.g, c.r};
            std::fwrite(bgr, 1, 3, f);
          }
      std::fclose(f);
    }
    const std::string out = (dir_ / name).string();
    const std::string cmd = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s " + std::to_string(kW) + "x" +
                            std::to_string(kH) + " -r 3/2 -i " + raw.string() + " " + filter + " " + codecArgs + " -f " +
                            container + " " + out;
    EXPECT_EQ(RunQuietly(cmd), 0) << cmd;
    return out;
  }

  // The buffer shows frame k: sample points away from the colour edge.
  static void ExpectFrame(TImageIO& io, int k, int tolerance, const std::string& what) {
    TPxBitmap& b = *io.Buffer();
    ASSERT_EQ(b.Width(), kW) << what;
    ASSERT_EQ(b.Height(), kH) << what;
    ASSERT_EQ(b.PixelFormat(), px24bgr) << what;
    for (int x : {4, kW / 2, kW - 5}) {
      for (int y : {4, kH / 4}) EXPECT_PRED3(Near, RgbAt(b, x, y), TopOf(k), tolerance) << what << " top " << x << "," << y;
      for (int y : {kH * 3 / 4, kH - 5})
        EXPECT_PRED3(Near, RgbAt(b, x, y), BottomOf(k), tolerance) << what << " bottom " << x << "," << y;
    }
  }

  ScratchDir dir_;
};

}  // namespace

TEST_F(AviTest, EveryFrameIsExactlyItsOwnInEveryCodec) {
  for (const Codec& c : kCodecs) {
    SCOPED_TRACE(c.name);
    const std::string avi = MakeAvi(std::string(c.name) + ".avi", c.args);
    TImageIO io;
    ASSERT_EQ(io.OpenAviFile(avi), kFrames) << io.ErrorMessage();
    EXPECT_FALSE(io.Aborted());
    EXPECT_EQ(io.Params().AviFrameCount, kFrames);
    // Forward past key frames, back again, and the last frame.
    for (int k : {7, 3, 0, 11, 5, 6}) {
      io.LoadAviFrame(k);
      ASSERT_FALSE(io.Aborted()) << "frame " << k << ": " << io.ErrorMessage();
      ExpectFrame(io, k, c.tolerance, "frame " + std::to_string(k));
    }
    EXPECT_EQ(io.Params().AviFrameDelay, 666);  // 1000 x 2 / 3, truncated
    EXPECT_EQ(io.Params().SampleBits, c.sampleBits);
    EXPECT_EQ(io.Params().SampleCount, c.sampleCount);
    EXPECT_EQ(io.Params().FileFormat, 15);
    EXPECT_EQ(io.Params().ImageWidth, kW);
    EXPECT_EQ(io.Params().ImageHeight, kH);
    io.CloseAviFile();
  }
}

TEST_F(AviTest, PaletteFramesMatchFfmpegsOwnDecoding) {
  // 8 bits a pixel through a palette: the sample layout follows the
  // stream's bit count, the colours are the palette's.
  const std::string avi = MakeAvi("palette.avi", "-c:v rawvideo -pix_fmt pal8");
  const std::string ref = (dir_ / "frame2.bgr").string();
  ASSERT_EQ(RunQuietly("ffmpeg -nostdin -v error -y -i " + avi + " -vf 'select=eq(n\\,2)' -f rawvideo -pix_fmt bgr24 " + ref),
            0);
  std::vector<uint8_t> expected;
  ASSERT_TRUE(ReadWholeFile(ref, expected));
  ASSERT_EQ(expected.size(), size_t{kW} * kH * 3);
  TImageIO io;
  ASSERT_EQ(io.OpenAviFile(avi), kFrames) << io.ErrorMessage();
  io.LoadAviFrame(2);
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  EXPECT_EQ(io.Params().SampleBits, 8);
  EXPECT_EQ(io.Params().SampleCount, 1);
  for (int y = 0; y < kH; ++y)
    ASSERT_EQ(std::memcmp(io.Buffer()->RowPointer(y), expected.data() + y * kW * 3, kW * 3), 0) << "row " << y;
}

TEST_F(AviTest, LoadImageFileReadsTheFirstFrame) {
  const std::string avi = MakeAvi("clip.AVI", kCodecs[0].args);
  TImageIO io;
  io.LoadImageFile(avi);
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  ExpectFrame(io, 0, 0, "first frame");
  EXPECT_EQ(io.Params().FileFormat, 15);
  EXPECT_EQ(io.Params().LastFileName, avi);
  EXPECT_EQ(io.Params().AviFrameCount, kFrames);
  // The file was closed again: no frame can be read without opening it.
  io.LoadAviFrame(1);
  EXPECT_TRUE(io.Aborted());
  EXPECT_EQ(io.ErrorMessage(), "No AVI file is open");
}

TEST_F(AviTest, InBackgroundModeTheWholeLoadRunsOnAWorker) {
  const std::string avi = MakeAvi("worker.avi", kCodecs[2].args);
  for (const std::string& name : {avi, (dir_ / "missing.avi").string()}) {
    TPxBitmap picture;
    TImageIO io;
    io.AttachBuffer(&picture);
    io.BackgroundMode = true;
    std::atomic<int> finished{0};
    io.OnFinishWork = [&](void*) { ++finished; };
    io.LoadImageFile(name);
    io.WaitForWorkers();
    EXPECT_EQ(finished, 1) << name;
    EXPECT_EQ(io.Aborted(), name != avi) << name << ": " << io.ErrorMessage();
    if (name == avi) ExpectFrame(io, 0, 16, "first frame on a worker");
  }
}

TEST_F(AviTest, TheFileStaysOpenUntilClosed) {
  const std::string avi = MakeAvi("open.avi", kCodecs[3].args);
  TImageIO io;
  ASSERT_EQ(io.OpenAviFile(avi), kFrames) << io.ErrorMessage();
  fs::remove(avi);  // the open file is still readable
  io.LoadAviFrame(8);
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  ExpectFrame(io, 8, 16, "frame 8 of the removed file");
  for (int k : {kFrames, -1}) {
    io.LoadAviFrame(k);
    EXPECT_TRUE(io.Aborted()) << k;
    EXPECT_NE(io.ErrorMessage().find("has no frame"), std::string::npos) << io.ErrorMessage();
  }
  io.CloseAviFile();
  io.LoadAviFrame(0);
  EXPECT_TRUE(io.Aborted());
}

TEST_F(AviTest, BadFilesAbortWithAReason) {
  const std::string good = MakeAvi("good.avi", kCodecs[0].args);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(good, bytes));
  auto write = [&](const std::string& name, const std::vector<uint8_t>& content) {
    const std::string path = (dir_ / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
  };
  // Frame size patched to 8000 x 8000 in the main and the stream header:
  // far more than a file of this size can justify holding.
  std::vector<uint8_t> huge = bytes;
  for (const char* tag : {"avih", "strf"}) {
    auto at = std::search(huge.begin(), huge.end(), tag, tag + 4);
    ASSERT_NE(at, huge.end()) << tag;
    const size_t field = (at - huge.begin()) + 8 + (std::strcmp(tag, "avih") == 0 ? 32 : 4);
    for (size_t i : {field, field + 4}) {
      huge[i] = 0x40, huge[i + 1] = 0x1f, huge[i + 2] = 0, huge[i + 3] = 0;  // 8000
    }
  }
  std::vector<uint8_t> noise(4000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
  const std::vector<std::string> bad = {
      write("empty.avi", {}),
      write("noise.avi", noise),
      write("headonly.avi", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 200)),
      write("huge.avi", huge),
      // A video another demuxer would read: only AVI is accepted here.
      MakeAvi("matroska.avi", kCodecs[1].args, "matroska"),
      (dir_ / "missing.avi").string(),
  };
  for (const std::string& path : bad) {
    TImageIO io;
    io.LoadImageFile(path);
    EXPECT_TRUE(io.Aborted()) << path;
    EXPECT_FALSE(io.ErrorMessage().empty()) << path;
    EXPECT_NE(io.Params().FileFormat, 15) << path;
  }
  TImageIO io;
  io.LoadImageFile(bad[3]);
  EXPECT_NE(io.ErrorMessage().find("AVI file claims 8000 x 8000"), std::string::npos) << io.ErrorMessage();
  // FFmpeg itself reads the Matroska file; as an .avi it is refused.
  EXPECT_EQ(RunQuietly("ffprobe -v error " + bad[4]), 0);
  io.LoadImageFile(bad[4]);
  EXPECT_NE(io.ErrorMessage().find("cannot be read as an AVI file"), std::string::npos) << io.ErrorMessage();
}

TEST_F(AviTest, DamagedBytesGiveAFrameOrAReason) {
  // Bytes overwritten all over small files of two codecs, in a fixed
  // pseudo-random pattern: every load ends in a frame or a message.
  for (const Codec* c : {&kCodecs[0], &kCodecs[3]}) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(MakeAvi("sound.avi", c->args), bytes));
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> damaged = bytes;
      for (int k = 0; k < 1 + round % 8; ++k) {
        // Half the damage lands in the headers, where the sizes are.
        const size_t at = next() % (k % 2 ? damaged.size() : std::min<size_t>(damaged.size(), 600));
        damaged[at] = static_cast<uint8_t>(next());
      }
      const std::string path = (dir_ / "damaged.avi").string();
      std::FILE* f = std::fopen(path.c_str(), "wb");
      std::fwrite(damaged.data(), 1, damaged.size(), f);
      std::fclose(f);
      TImageIO io;
      const int frames = io.OpenAviFile(path);
      if (frames > 0) io.LoadAviFrame(static_cast<int32_t>(next() % frames));
      if (io.Aborted()) {
        EXPECT_FALSE(io.ErrorMessage().empty()) << c->name << " round " << round;
      } else if (frames > 0) {
        EXPECT_GT(io.Buffer()->Width(), 0) << c->name << " round " << round;
      }
    }
  }
}

TEST_F(AviTest, ADroppedFrameShowsTheOneBefore) {
  // Frame 4 left out: the file holds an empty chunk in its place.
  const std::string avi =
      MakeAvi("dropped.avi", kCodecs[0].args, "avi", "-vf 'select=not(eq(n\\,4))' -fps_mode passthrough");
  TImageIO io;
  ASSERT_EQ(io.OpenAviFile(avi), kFrames) << io.ErrorMessage();
  for (auto [asked, shown] : {std::pair{4, 3}, {5, 5}, {3, 3}}) {
    io.LoadAviFrame(asked);
    ASSERT_FALSE(io.Aborted()) << asked << ": " << io.ErrorMessage();
    ExpectFrame(io, shown, 0, "frame " + std::to_string(asked));
  }
}

TEST_F(AviTest, ATruncatedVideoStillGivesItsWholeFrames) {
  const std::string avi = MakeAvi("cut.avi", kCodecs[0].args);
  // Cut in the middle of frame 6; the index at the end is gone too.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(avi, bytes));
  const auto movi = std::search(bytes.begin(), bytes.end(), "movi", "movi" + 4) - bytes.begin();
  bytes.resize(movi + 4 + 6 * (kW * kH * 3 + 8) + 100);
  {
    std::FILE* f = std::fopen(avi.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  TImageIO io;
  io.OpenAviFile(avi);
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  for (int k : {0, 5}) {
    io.LoadAviFrame(k);
    ASSERT_FALSE(io.Aborted()) << k << ": " << io.ErrorMessage();
    ExpectFrame(io, k, 0, "frame " + std::to_string(k) + " of the cut file");
  }
  // The frame cut in half and those past the cut: a reason, not pixels.
  for (int k : {6, kFrames - 1}) {
    io.LoadAviFrame(k);
    EXPECT_TRUE(io.Aborted()) << k;
    EXPECT_NE(io.ErrorMessage().find("cannot be decoded"), std::string::npos) << io.ErrorMessage();
  }
}
