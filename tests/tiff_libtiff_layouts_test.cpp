// TIFF layouts that common tools write today and the engine's own reader
// does not decode (Deflate from ImageMagick's -compress zip, BigTIFF,
// 16-bit CMYK, grey with alpha from Pillow, Zstandard from tiffcp, 32-bit
// float) are written here from one small picture, then loaded through the
// dispatcher: each must equal libtiff's tiff2rgba or Pillow within 1 per
// channel, or end with libtiff's own reason where libtiff refuses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/formatdetect.h"
#include "core/formatregistry.h"
#include "core/imageio.h"
#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "corpustest_util.h"
#include "tifftest_util.h"

namespace fs = std::filesystem;

namespace {

// Writes <name>.tif for each layout, with <name>.lt.ppm (tiff2rgba read
// back by Pillow) and <name>.pil.ppm (Pillow) as references, and
// greyalpha.alpha.pgm, the alpha the grey picture was written with. The
// picture is 37 x 23 so rows end inside a byte and strips are uneven. Its
// alpha stays at 128 or above: libtiff multiplies unassociated colours by
// their alpha, and dividing back is exact within 1 only down to there.
const char* kLayoutScript = R"PY(
import os, subprocess, sys
from PIL import Image
dst = sys.argv[2]
W, H = 37, 23
def path(name): return os.path.join(dst, name)
def run(*args): subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
rgb = Image.new("RGB", (W, H))
rgb.putdata([((x * 7) % 256, (y * 11) % 256, ((x + y) * 5) % 256) for y in range(H) for x in range(W)])
rgb.save(path("src.ppm"))
run("convert", path("src.ppm"), "-compress", "zip", path("deflate.tif"))
run("convert", path("src.ppm"), "TIFF64:" + path("bigtiff.tif"))
run("convert", path("src.ppm"), "-colorspace", "CMYK", "-depth", "16", path("cmyk16.tif"))
run("convert", path("src.ppm"), "-compress", "none", path("plain.tif"))
run("tiffcp", "-c", "zstd", path("plain.tif"), path("zstd.tif"))
la = Image.new("LA", (W, H))
la.putdata([((x * 7) % 256, 128 + (x * 13 + y * 17) % 128) for y in range(H) for x in range(W)])
la.save(path("greyalpha.tif"))
la.split()[1].save(path("greyalpha.alpha.pgm"))
flt = Image.new("F", (W, H))
flt.putdata([float(x * y) for y in range(H) for x in range(W)])
flt.save(path("float32.tif"))
for name in ("deflate", "bigtiff", "cmyk16", "zstd", "greyalpha", "float32"):
    try:
        Image.open(path(name + ".tif")).convert("RGB").save(path(name + ".pil.ppm"))
    except Exception:
        pass
    if subprocess.run(["tiff2rgba", "-c", "none", path(name + ".tif"), path(name + ".rgba.tif")],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
        Image.open(path(name + ".rgba.tif")).convert("RGB").save(path(name + ".lt.ppm"))
)PY";

struct Layout {
  const char* name;
  const char* refusal;  // part of libtiff's reason; null: loads
  int32_t samples, bits;
  bool alpha;
};

class TiffLibtiffLayouts : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    files_ = std::make_unique<TReferenceFolder>("tifflayouts", kLayoutScript, fs::temp_directory_path());
  }
  static void TearDownTestSuite() { files_.reset(); }
  static fs::path File(const std::string& name) { return files_->Dir() / name; }

  static inline std::unique_ptr<TReferenceFolder> files_;
};

TEST_F(TiffLibtiffLayouts, ReadLikeTheReferencesOrEndWithLibtiffsReason) {
  ASSERT_TRUE(files_->Made()) << "ImageMagick, tiffcp, tiff2rgba or Pillow did not run";
  const Layout layouts[] = {
      {"deflate", nullptr, 3, 8, false},
      {"bigtiff", nullptr, 3, 8, false},
      // libtiff's RGBA reader takes CMYK at 8 bits only.
      {"cmyk16", "Sorry, can not handle image", 4, 16, false},
      {"zstd", nullptr, 3, 8, false},
      {"greyalpha", nullptr, 2, 8, true},
      {"float32", "can not handle images with 32-bit samples", 1, 32, false},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const fs::path tif = File(std::string(l.name) + ".tif");
    TImageIO io;
    io.LoadTiffFile(tif.string());
    const int64_t allowed = PxAllowedBytesFor(static_cast<int64_t>(fs::file_size(tif)));
    EXPECT_LE(io.LastDecodePeakBytes(), allowed);
    if (l.refusal) {
      EXPECT_TRUE(io.Aborted());
      EXPECT_NE(io.ErrorMessage().find(l.refusal), std::string::npos) << io.ErrorMessage();
      continue;
    }
    ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
    const TIOParams& p = io.Params();
    EXPECT_EQ(p.ImageWidth, 37);
    EXPECT_EQ(p.ImageHeight, 23);
    EXPECT_EQ(p.SampleCount, l.samples);
    EXPECT_EQ(p.SampleBits, l.bits);
    EXPECT_EQ(p.TiffImageCount, 1);
    TPxBitmap& b = *io.Buffer();
    ASSERT_EQ(b.PixelFormat(), px24bgr);
    std::vector<TCorpusRgb> refs;
    for (const char* tool : {".lt.ppm", ".pil.ppm"}) {
      TCorpusRgb r;
      if (ReadCorpusPpm(File(std::string(l.name) + tool), r)) refs.push_back(std::move(r));
    }
    ASSERT_FALSE(refs.empty());
    const int diff = ClosestCorpusDifference(CorpusRgbOf(b), refs);
    EXPECT_GE(diff, 0) << "no reference of the picture's size";
    EXPECT_LE(diff, 1);
    EXPECT_EQ(b.HasAlphaPlane(), l.alpha);
    if (l.alpha) {
      // The alpha plane holds what the file was written with.
      std::ifstream pgm(File(std::string(l.name) + ".alpha.pgm"), std::ios::binary);
      std::string magic;
      int w = 0, h = 0, maxval = 0;
      pgm >> magic >> w >> h >> maxval;
      pgm.get();
      ASSERT_EQ(magic, "P5");
      ASSERT_EQ(w * h, 37 * 23);
      std::vector<char> alpha(static_cast<size_t>(w) * h);
      pgm.read(alpha.data(), static_cast<std::streamsize>(alpha.size()));
      int mismatches = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          mismatches += b.AlphaAt(x, y) != static_cast<uint8_t>(alpha[static_cast<size_t>(y) * w + x]);
      EXPECT_EQ(mismatches, 0);
    }
  }
}

// BigTIFF is found as TIFF by content, its parameters come without
// decoding, and a page past its one directory is refused.
TEST_F(TiffLibtiffLayouts, BigTiffIsDetectedAndProbed) {
  ASSERT_TRUE(files_->Made());
  TPxFileStream s;
  ASSERT_TRUE(s.Open(File("bigtiff.tif").string(), TPxFileStream::fmOpenRead));
  EXPECT_EQ(FindStreamFormat(s), ffTiff);

  TImageIO probe;
  ASSERT_TRUE(probe.ReadParamsFromFile(File("bigtiff.tif").string())) << probe.ErrorMessage();
  EXPECT_EQ(probe.Params().ImageWidth, 37);
  EXPECT_EQ(probe.Params().ImageHeight, 23);
  EXPECT_EQ(probe.Params().SampleCount, 3);
  EXPECT_EQ(probe.Params().TiffImageCount, 1);

  TImageIO io;
  io.Params().TiffPageIndex = 1;
  io.LoadTiffFile(File("bigtiff.tif").string());
  EXPECT_TRUE(io.Aborted());
  EXPECT_NE(io.ErrorMessage().find("page 1 does not exist"), std::string::npos) << io.ErrorMessage();
}

// The bytes as one stored (uncompressed) Deflate block in a zlib stream.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> z = {0x78, 0x01, 0x01, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8),
                            static_cast<uint8_t>(~data.size()), static_cast<uint8_t>(~data.size() >> 8)};
  z.insert(z.end(), data.begin(), data.end());
  uint32_t a = 1, b = 0;
  for (uint8_t v : data) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  const uint32_t adler = (b << 16) | a;
  z.insert(z.end(), {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)});
  return z;
}

// A page libtiff had to patch up (its strip byte counts made up from the
// picture's size) loads with a warning that says so; the same page intact
// loads without one, and both give the grey values written.
TEST(TiffLibtiffWarnings, OnlyPatchedUpPagesWarn) {
  using namespace tifftest;
  std::vector<uint8_t> grey(5 * 3);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 17);
  const std::vector<uint8_t> strip = StoredZlib(grey);
  struct Case {
    const char* name;
    bool withCounts;
    const char* warning;  // part of the warning; null: none
  };
  const Case cases[] = {
      {"intact", true, nullptr},
      {"without strip byte counts", false, "StripByteCounts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageSpec pg;
    pg.data = {strip};
    pg.fields = {Long(256, {5}), Long(257, {3}), Short(258, {8}), Short(259, {8}), Short(262, {1}),
                 Long(273, {kData}), Short(277, {1}), Long(278, {3})};
    if (c.withCounts) pg.fields.push_back(Long(279, {static_cast<uint32_t>(strip.size())}));
    const std::vector<uint8_t> file = Builder(false).Build({pg});
    TPxMemoryStream s(file.data(), file.size());
    TImageIO io;
    io.LoadTiffStream(s);
    ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
    if (c.warning) EXPECT_NE(io.WarningMessage().find(c.warning), std::string::npos) << io.WarningMessage();
    else EXPECT_EQ(io.WarningMessage(), "");
    TPxBitmap& b = *io.Buffer();
    ASSERT_EQ(b.Width(), 5);
    ASSERT_EQ(b.Height(), 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(b.RowPointer(y)[3 * x], grey[static_cast<size_t>(y) * 5 + x]) << x << "," << y;
  }
}

}  // namespace
