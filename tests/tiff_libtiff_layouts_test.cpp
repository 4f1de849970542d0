// TIFF layouts that common tools write today, each written here from one
// small picture by ImageMagick, Pillow or libtiff's tiffcp (old-style LZW
// and the old Deflate code, which no tool writes any more, by the script
// itself), then loaded through the dispatcher: each must equal the
// reference decoders named for it within 1 per channel. The references
// are libtiff's tiff2rgba, Pillow, and ImageMagick for the layouts that
// neither of the others turns into colours (odd bit depths, floating
// point: Pillow clips such samples to 0..255 unscaled).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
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
// back by Pillow), <name>.pil.ppm (Pillow) and <name>.im.ppm (ImageMagick)
// as references where the tool reads it, and <name>.alpha.pgm, the alpha
// a picture with alpha was written with. The picture is 37 x 23 so rows
// end inside a byte and strips are uneven. Alpha stays at 128 or above:
// libtiff multiplies unassociated colours by their alpha, and dividing
// back is exact within 1 only down to there.
const char* kLayoutScript = R"PY(
import os, struct, subprocess, sys, zlib
from PIL import Image
dst = sys.argv[2]
W, H = 37, 23
def path(name): return os.path.join(dst, name)
# ImageMagick ends with status 1 after a warning about a tag it wrote
# itself (the predictor of floating-point output); the file is what counts.
def run(out, *args):
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not os.path.exists(out): sys.exit("not written: " + out)
rgb = Image.new("RGB", (W, H))
rgb.putdata([((x * 7) % 256, (y * 11) % 256, ((x + y) * 5) % 256) for y in range(H) for x in range(W)])
rgb.save(path("src.ppm"))
raw = rgb.tobytes()
names = []
def im(name, *args):
    run(path(name + ".tif"), "convert", path("src.ppm"), *args[:-1], args[-1] + path(name + ".tif"))
    names.append(name)
def cp(name, src, *args):
    run(path(name + ".tif"), "tiffcp", *args, path(src + ".tif"), path(name + ".tif"))
    names.append(name)

# A one-strip little-endian RGB page around strip bytes already coded.
def rgb_page(name, compression, strip, predictor=1):
    tags = [(256, 4, W), (257, 4, H), (258, 3, 8), (259, 3, compression), (262, 3, 2), (273, 4, 0),
            (277, 3, 3), (278, 4, H), (279, 4, len(strip)), (284, 3, 1)]
    if predictor != 1: tags.append((317, 3, predictor))
    tags.sort()
    ifd = 8 + len(strip) + (len(strip) & 1)
    out = bytearray(b"II*\0" + struct.pack("<I", ifd)) + strip + b"\0" * (len(strip) & 1)
    out += struct.pack("<H", len(tags))
    for tag, typ, value in tags:
        value = 8 if tag == 273 else value
        out += struct.pack("<HHI", tag, typ, 1) + (struct.pack("<HH", value, 0) if typ == 3 else struct.pack("<I", value))
    out += struct.pack("<I", 0)
    open(path(name + ".tif"), "wb").write(out)
    names.append(name)

# LZW as written before TIFF 6: codes packed least significant bit first,
# the width growing only when the next code no longer fits.
def old_lzw(data):
    table = {bytes([i]): i for i in range(256)}
    bits, acc, n, width, nxt, out = 0, 0, 0, 9, 258, bytearray()
    def emit(code):
        nonlocal acc, n
        acc |= code << n
        n += width
        while n >= 8:
            out.append(acc & 255)
            acc >>= 8
            n -= 8
    emit(256)
    w = b""
    for c in data:
        wc = w + bytes([c])
        if wc in table:
            w = wc
            continue
        emit(table[w])
        table[wc] = nxt
        nxt += 1
        # the decoder, one entry behind, widens once it holds 2^width entries
        if nxt > (1 << width) and width < 12: width += 1
        w = bytes([c])
    emit(table[w])
    emit(257)
    if n: out.append(acc & 255)
    return bytes(out)

def differenced(data):
    rows = []
    for y in range(H):
        row = bytearray(data[y * W * 3:(y + 1) * W * 3])
        for i in range(len(row) - 1, 2, -1): row[i] = (row[i] - row[i - 3]) & 255
        rows.append(bytes(row))
    return b"".join(rows)

im("plain", "-compress", "none", "")
im("deflate", "-compress", "zip", "")
cp("deflate-predictor", "plain", "-c", "zip:2")
rgb_page("deflate-old", 32946, zlib.compress(raw))
rgb_page("deflate-old-predictor", 32946, zlib.compress(differenced(raw)), 2)
rgb_page("lzw-old", 5, old_lzw(raw))
im("bigtiff", "TIFF64:")
im("cmyk16", "-colorspace", "CMYK", "-depth", "16", "")
im("cmyk-jpeg", "-colorspace", "CMYK", "-compress", "jpeg", "")
im("ycbcr", "-colorspace", "YCbCr", "-compress", "none", "")
im("signed16", "-colorspace", "gray", "-define", "quantum:format=signed", "-depth", "16", "")
im("float32", "-colorspace", "gray", "-define", "quantum:format=floating-point", "-depth", "32", "")
im("float16", "-colorspace", "gray", "-define", "quantum:format=floating-point", "-depth", "16", "")
for bits in range(2, 17):
    im("grey%d" % bits, "-colorspace", "gray", "-depth", str(bits), "")
for bits in (2, 4, 12, 16):
    im("rgb%d" % bits, "-depth", str(bits), "")
for coding in ("none", "lzw", "packbits", "zip"):
    cp("fillorder2-" + coding, "plain", "-f", "lsb2msb", "-c", coding)
im("bilevel", "-threshold", "50%", "-compress", "group4", "")
for coding in ("g3", "g3:2d", "g4", "lzw", "zip"):
    cp("fillorder2-bilevel-" + coding.replace(":", ""), "bilevel", "-f", "lsb2msb", "-c", coding)
la = Image.new("LA", (W, H))
la.putdata([((x * 7) % 256, 128 + (x * 13 + y * 17) % 128) for y in range(H) for x in range(W)])
la.save(path("greyalpha.tif"))
la.split()[1].save(path("greyalpha.alpha.pgm"))
names.append("greyalpha")
pal = rgb.quantize(64)
for name, alpha in (("palette-alpha", [255] * (W * H)), ("palette-alpha-varying", [128 + (x * 3) % 128 for y in range(H) for x in range(W)])):
    a = Image.new("L", (W, H))
    a.putdata(alpha)
    pa = pal.convert("PA")
    pa.putalpha(a)
    pa.save(path(name + ".tif"))
    a.save(path(name + ".alpha.pgm"))
    names.append(name)
for name in names:
    try:
        Image.open(path(name + ".tif")).convert("RGB").save(path(name + ".pil.ppm"))
    except Exception:
        pass
    # tiff2rgba keeps the fill order, which Pillow does not undo in RGBA
    # pages: tiffcp puts the bits in the usual order first.
    if subprocess.run(["tiff2rgba", "-c", "none", path(name + ".tif"), path(name + ".rgba.tif")],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
        run(path(name + ".msb.tif"), "tiffcp", "-f", "msb2lsb", path(name + ".rgba.tif"), path(name + ".msb.tif"))
        Image.open(path(name + ".msb.tif")).convert("RGB").save(path(name + ".lt.ppm"))
    subprocess.run(["convert", path(name + ".tif") + "[0]", "-depth", "8", "-colorspace", "sRGB", "-type", "TrueColor", "ppm:" + path(name + ".im.ppm")],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
)PY";

struct Layout {
  const char* name;
  const char* references;  // the reference decoders that count: "lt", "pil", "im"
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

// The alpha a picture was written with, from its PGM.
std::vector<uint8_t> WrittenAlpha(const fs::path& pgmPath) {
  std::ifstream pgm(pgmPath, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  pgm >> magic >> w >> h >> maxval;
  pgm.get();
  if (magic != "P5" || w * h != 37 * 23) return {};
  std::vector<uint8_t> alpha(static_cast<size_t>(w) * h);
  pgm.read(reinterpret_cast<char*>(alpha.data()), static_cast<std::streamsize>(alpha.size()));
  return alpha;
}

TEST_F(TiffLibtiffLayouts, ReadLikeTheReferenceDecoders) {
  ASSERT_TRUE(files_->Made()) << "ImageMagick, tiffcp, tiff2rgba or Pillow did not run";
  std::vector<Layout> layouts = {
      {"plain", "lt pil", 3, 8, false},
      {"deflate", "lt pil", 3, 8, false},
      {"deflate-predictor", "lt pil", 3, 8, false},
      {"deflate-old", "lt pil", 3, 8, false},
      {"deflate-old-predictor", "lt pil", 3, 8, false},
      {"lzw-old", "lt", 3, 8, false},
      {"bigtiff", "lt pil", 3, 8, false},
      {"cmyk16", "im", 4, 16, false},
      {"cmyk-jpeg", "lt", 4, 8, false},
      {"ycbcr", "lt pil", 3, 8, false},
      {"signed16", "im", 1, 16, false},
      {"float32", "im", 1, 32, false},
      {"float16", "im", 1, 16, false},
      {"rgb2", "im", 3, 2, false},
      {"rgb4", "im", 3, 4, false},
      {"rgb12", "im", 3, 12, false},
      {"rgb16", "lt pil", 3, 16, false},
      {"fillorder2-none", "lt pil", 3, 8, false},
      {"fillorder2-lzw", "lt pil", 3, 8, false},
      {"fillorder2-packbits", "lt pil", 3, 8, false},
      {"fillorder2-zip", "lt pil", 3, 8, false},
      {"fillorder2-bilevel-g3", "lt pil", 1, 1, false},
      {"fillorder2-bilevel-g32d", "lt pil", 1, 1, false},
      {"fillorder2-bilevel-g4", "lt pil", 1, 1, false},
      {"fillorder2-bilevel-lzw", "lt pil", 1, 1, false},
      {"fillorder2-bilevel-zip", "lt pil", 1, 1, false},
      {"greyalpha", "lt pil", 2, 8, true},
      // libtiff leaves a palette's alpha out; Pillow keeps it.
      {"palette-alpha", "lt pil", 2, 8, true},
      {"palette-alpha-varying", "lt pil", 2, 8, true},
  };
  // Every depth from 2 to 16 bits; libtiff and Pillow read only some.
  std::vector<std::string> greyNames;
  for (int bits = 2; bits <= 16; ++bits) greyNames.push_back("grey" + std::to_string(bits));
  for (int bits = 2; bits <= 16; ++bits)
    layouts.push_back({greyNames[bits - 2].c_str(), bits == 2 || bits == 4 || bits == 8 || bits == 16 ? "lt pil im" : "im",
                       1, bits, false});
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const fs::path tif = File(std::string(l.name) + ".tif");
    TImageIO io;
    io.LoadTiffFile(tif.string());
    const int64_t allowed = PxAllowedBytesFor(static_cast<int64_t>(fs::file_size(tif)));
    EXPECT_LE(io.LastDecodePeakBytes(), allowed);
    ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
    const TIOParams& p = io.Params();
    EXPECT_EQ(p.ImageWidth, 37);
    EXPECT_EQ(p.ImageHeight, 23);
    EXPECT_EQ(p.SampleCount, l.samples);
    EXPECT_EQ(p.SampleBits, l.bits);
    EXPECT_EQ(p.TiffImageCount, 1);
    TPxBitmap& b = *io.Buffer();
    std::vector<TCorpusRgb> refs;
    std::istringstream tools(l.references);
    for (std::string tool; tools >> tool;) {
      TCorpusRgb r;
      if (ReadCorpusPpm(File(std::string(l.name) + "." + tool + ".ppm"), r)) refs.push_back(std::move(r));
    }
    ASSERT_FALSE(refs.empty()) << "none of " << l.references << " read it";
    const int diff = ClosestCorpusDifference(CorpusRgbOf(b), refs);
    EXPECT_GE(diff, 0) << "no reference of the picture's size";
    EXPECT_LE(diff, 1);
    EXPECT_EQ(b.HasAlphaPlane(), l.alpha);
    if (l.alpha && b.HasAlphaPlane()) {
      const std::vector<uint8_t> alpha = WrittenAlpha(File(std::string(l.name) + ".alpha.pgm"));
      ASSERT_FALSE(alpha.empty());
      int mismatches = 0;
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) mismatches += b.AlphaAt(x, y) != alpha[static_cast<size_t>(y) * 37 + x];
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
// loads without one, and both give the grey values written. The samples
// are marked signed, which the own reader leaves to libtiff: a signed
// sample ranks from -128 up, so its grey is the stored byte with the sign
// bit flipped.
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
                 Long(273, {kData}), Short(277, {1}), Long(278, {3}), Short(339, {2})};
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
      for (int x = 0; x < 5; ++x) EXPECT_EQ(b.RowPointer(y)[3 * x], grey[static_cast<size_t>(y) * 5 + x] ^ 0x80) << x << "," << y;
  }
}

}  // namespace
