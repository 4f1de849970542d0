// Files the JPEG 2000 writer makes, read by OpenJPEG's opj_decompress: every
// rate, progression and container decodes there; lossless files give back
// exactly the pixels written, lossy ones the pixels the engine's own reader
// sees; and a rate hits its share of the raw size. CMYK, e-YCC and CIELab
// files load with the colours opj_decompress gives them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "colourtest_util.h"
#include "core/imageio.h"
#include "core/ioparams.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "j2ktest_util.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

// An 8-bit P6 or P5 file as rows of red, green, blue (grey repeated).
bool ReadPnm(const fs::path& path, int& w, int& h, std::vector<uint8_t>& rgb) {
  J2kPnm pnm;
  if (!ReadJ2kPnm(path, pnm) || pnm.maxval != 255) return false;
  w = pnm.width;
  h = pnm.height;
  const int channels = pnm.magic == "P6" ? 3 : 1;
  rgb.resize(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
    for (int c = 0; c < 3; ++c) rgb[3 * i + c] = pnm.raw[channels * i + (channels == 3 ? c : 0)];
  return true;
}

// Pixels of a buffer as rows of red, green, blue.
std::vector<uint8_t> RgbOf(TPxBitmap& b) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TColorRec c = PixelAt(b, x, y);
      rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
  return rgb;
}

std::vector<uint8_t> Write(TPxBitmap& source, double rate, uint8_t progression, uint8_t space, TJ2kContainer container,
                           std::string& message) {
  J2kRun w;
  w.buffer.AllocateImage(source.Width(), source.Height(), px24bgr);
  for (int y = 0; y < source.Height(); ++y) w.buffer.WriteRow(y, RowBytesOf(source, y).data());
  w.params.J2kRate = rate;
  w.params.J2kProgression = progression;
  w.params.J2kColorSpace = space;
  std::vector<uint8_t> file = w.Save(container);
  message = w.message;
  return w.aborted ? std::vector<uint8_t>{} : file;
}

bool OpjDecompress(const fs::path& in, const fs::path& out) {
  const std::string cmd = "opj_decompress -i '" + in.string() + "' -o '" + out.string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

TEST(J2kInterop, EveryRateProgressionAndContainerDecodesInOpenJpeg) {
  TPxBitmap source;
  source.AllocateImage(96, 72, px24bgr);
  Paint(source, PhotoLike);
  const std::vector<uint8_t> pixels = RgbOf(source);
  ScratchDir dir;
  for (double rate : {1.0, 0.198, 0.05, 0.002})
    for (uint8_t progression : {0, 1})
      for (uint8_t space : {1, 0})
        for (TJ2kContainer container : {j2kJp2File, j2kCodestream}) {
          const std::string label = "rate " + std::to_string(rate) + " prg " + std::to_string(progression) +
                                    " space " + std::to_string(space) + (container == j2kJp2File ? " jp2" : " j2k");
          std::string message;
          const std::vector<uint8_t> file = Write(source, rate, progression, space, container, message);
          ASSERT_FALSE(file.empty()) << label << ": " << message;
          const fs::path in = dir / (container == j2kJp2File ? "t.jp2" : "t.j2k");
          std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
          fs::remove(dir / "t.pnm");
          ASSERT_TRUE(OpjDecompress(in, dir / "t.pnm")) << label;
          int w = 0, h = 0;
          std::vector<uint8_t> theirs;
          ASSERT_TRUE(ReadPnm(dir / "t.pnm", w, h, theirs)) << label;
          ASSERT_EQ(w, 96);
          ASSERT_EQ(h, 72);
          J2kRun r;
          r.Load(file);
          ASSERT_FALSE(r.aborted) << label << ": " << r.message;
          EXPECT_TRUE(RgbOf(r.buffer) == theirs) << label << ": the two decoders disagree";
          if (rate >= 1.0 && space == 1) {
            EXPECT_TRUE(theirs == pixels) << label << ": lossless output changed pixels";
          }
          if (rate < 1.0) {
            EXPECT_FALSE(theirs == pixels) << label << ": a lossy rate kept every pixel";
          }
        }
}

// The converter's default (compression 75, rate 0.05) on a photograph
// gives about a twentieth of the raw size. Rates near what lossless coding
// of this photograph gives (about 0.12) cannot be reached, so none is asked.
TEST(J2kInterop, RateIsTheShareOfTheRawSize) {
  TPxBitmap photo;
  TImageIO io;
  io.AttachBuffer(&photo);
  io.LoadImageFile((fs::path(PXM_CORPUS_DIR) / "jp2" / "openjpeg" / "relax.jp2").string());
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  const double raw = 3.0 * photo.Width() * photo.Height();
  for (double rate : {0.02, 0.05, 0.1})
    for (TJ2kContainer container : {j2kJp2File, j2kCodestream}) {
      std::string message;
      const std::vector<uint8_t> file = Write(photo, rate, 0, 1, container, message);
      ASSERT_FALSE(file.empty()) << message;
      const double share = file.size() / raw;
      EXPECT_NEAR(share, rate, rate * 0.10) << "rate " << rate << ": " << file.size() << " bytes of " << raw;
    }
}

}  // namespace

namespace {

// CMYK, e-YCC and CIELab images, which OpenJPEG hands over unconverted, load
// with the colours opj_decompress gives them (its 16-bit CIELab output
// reduced to the top 8 bits).
TEST(J2kInterop, CmykEyccAndCielabLoadAsOpjDecompressConvertsThem) {
  const uint32_t w = 9, h = 7;
  struct Case {
    const char* what;
    uint32_t enumerated;
    std::vector<J2kComp> comps;
    int32_t (*value)(int, uint32_t, uint32_t);
  } cases[] = {
      {"CMYK", 12, std::vector<J2kComp>(4),
       [](int c, uint32_t x, uint32_t y) { return int32_t((c * 70 + x * 29 + y * 13 * (c + 1)) % 256); }},
      {"CMYK, 12 bits", 12, std::vector<J2kComp>(4, J2kComp{1, 1, 12}),
       [](int c, uint32_t x, uint32_t y) { return int32_t((c * 900 + x * 431 + y * 217) % 4096); }},
      {"e-YCC", 24, std::vector<J2kComp>(3),
       [](int c, uint32_t x, uint32_t y) { return int32_t(c == 0 ? x * 28 : 128 + (c == 1 ? 9 : -7) * (int(y) - 3)); }},
      {"e-YCC, 10 bits", 24, std::vector<J2kComp>(3, J2kComp{1, 1, 10}),
       [](int c, uint32_t x, uint32_t y) { return int32_t(c == 0 ? x * 110 : 512 + (c == 1 ? 40 : -33) * (int(y) - 3)); }},
      {"CIELab", 14, std::vector<J2kComp>(3),
       [](int c, uint32_t x, uint32_t y) { return int32_t(c == 0 ? 20 + x * 25 : c == 1 ? 40 + y * 25 : 200 - x * 15); }},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = Jp2WithEnumeratedSpace(c.enumerated, w, h, c.comps, c.value);
    ASSERT_FALSE(file.empty());
    const fs::path in = dir / "space.jp2", out = dir / "space.ppm";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    fs::remove(out);
    ASSERT_TRUE(OpjDecompress(in, out));
    J2kPnm ref;
    ASSERT_TRUE(ReadJ2kPnm(out, ref));
    ASSERT_EQ(ref.magic, "P6");
    ASSERT_EQ(ref.width, int(w));
    ASSERT_EQ(ref.height, int(h));
    const int sampleBytes = ref.maxval > 255 ? 2 : 1;
    ASSERT_GE(ref.maxval, 255);
    J2kRun r;
    r.Load(file);
    ASSERT_FALSE(r.aborted) << r.message;
    EXPECT_EQ(r.params.SampleCount, c.enumerated == 12 ? 4 : 3);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* p = &ref.raw[(size_t{y} * w + x) * 3 * sampleBytes];
        auto top8 = [&](int k) {
          const int v = sampleBytes == 2 ? (p[2 * k] << 8) | p[2 * k + 1] : p[k];
          return static_cast<uint8_t>(v >> (std::bit_width(static_cast<unsigned>(ref.maxval)) - 8));
        };
        ASSERT_EQ(PixelAt(r.buffer, x, y), (TColorRec{top8(2), top8(1), top8(0)})) << x << "," << y;
      }
  }
}

}  // namespace
