// GIFs written by the engine read by other programs: Debian's Pillow and
// giflib's gif2rgb must see the picture's exact colours (and Pillow the
// transparent pixels) at 1, 4 and 8 bits, interlaced or not, with and
// without transparency, as GIF87a and GIF89a.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/imageio.h"
#include "core/ioparams.h"
#include "core/pxbitmap.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

// Makes 24 small pictures from formulas, one for each mix of depth, interlacing, transparency and
// version, saves them with TImageIO in a scratch directory, and compares what two outside decoders
// make of them. ColourIndex, ColourOf and TransparentAt serve both the writer and the final check,
// so no expected pixels are stored. A variant's name leads to its GIF and to the raw output of
// each decoder beside it. The GIFs must all be written before the Python script runs, because it
// goes through the directory once.
struct Variant {
  int bits;
  bool interlaced, alpha;
  const char* version;
  // The files share one directory, so each field goes into the name: 4 bits, interlaced, with
  // alpha, GIF89a gives "b4itGIF89a.gif".
  std::string Name() const {
    return "b" + std::to_string(bits) + (interlaced ? "i" : "p") + (alpha ? "t" : "o") + version + ".gif";
  }
};

constexpr int kW = 53, kH = 29;

// Colour number of a pixel: at most 2^bits colours, one fewer with an
// alpha plane (whose transparent pixels are on a diagonal).
int ColourIndex(const Variant& v, int x, int y) {
  // With alpha, 4 bits give n = 15 and 8 bits n = 255, which leaves a table entry for the
  // transparent pixels. One bit keeps both colours.
  const int n = (1 << v.bits) - (v.alpha && v.bits > 1 ? 1 : 0);
  return (x * 7 + y * 3 + x * y) % n;
}
void ColourOf(int i, uint8_t rgb[3]) {
  // The casts wrap modulo 256. Green alone differs for every i from 0 to 255, so two colour
  // numbers never share a colour.
  rgb[0] = static_cast<uint8_t>(i * 37);
  rgb[1] = static_cast<uint8_t>(250 - i);
  rgb[2] = static_cast<uint8_t>(i * 11 + 3);
}
bool TransparentAt(const Variant& v, int x, int y) { return v.alpha && v.bits > 1 && x % 10 == y % 10; }

void WriteVariant(const Variant& v, const fs::path& path) {
  TImageIO io;
  TPxBitmap& b = *io.Buffer();
  b.AllocateImage(kW, kH, px24bgr);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = b.RowPointer(y);
    for (int x = 0; x < kW; ++x) {
      uint8_t rgb[3];
      ColourOf(ColourIndex(v, x, y), rgb);
      // ColourOf answers red, green, blue, but px24bgr rows hold blue first.
      row[3 * x] = rgb[2];
      row[3 * x + 1] = rgb[1];
      row[3 * x + 2] = rgb[0];
    }
  }
  if (v.alpha && v.bits > 1) {
    TPxBitmap* a = b.AlphaPlane();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) a->RowPointer(y)[x] = TransparentAt(v, x, y) ? 0 : 255;
    a->FlushRows();
  }
  TIOParams& p = io.Params();
  p.SampleBits = v.bits;
  p.SampleCount = 1;
  p.GifInterlaced = v.interlaced;
  p.GifVersion = v.version;
  if (v.alpha && v.bits == 1) {
    // 1 bit carries transparency through the transparent colour.
    p.GifHasTransparentColor = true;
    // The pixels of colour number 1 become the clear ones; the check at the end relies on the same
    // number.
    uint8_t rgb[3];
    ColourOf(1, rgb);
    p.GifTransparentColor = MakeRGB(rgb[0], rgb[1], rgb[2]);
  }
  io.SaveGifFile(path.string());
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
}

// A file that can't be opened gives an empty vector, which the size checks in the test then catch.
std::vector<uint8_t> Bytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(GifInterop, WrittenFilesOpenInPillowAndGiflibWithTheSamePixels) {
  ScratchDir dir;
  std::vector<Variant> variants;
  for (int bits : {1, 4, 8})
    for (bool interlaced : {false, true})
      for (bool alpha : {false, true})
        for (const char* version : {"GIF87a", "GIF89a"}) variants.push_back({bits, interlaced, alpha, version});
  for (const Variant& v : variants) WriteVariant(v, dir / v.Name());

  // tobytes() gives four bytes a pixel without row padding. An image that Pillow can't read
  // raises, so the script ends with a non-zero status.
  const std::string script = R"PY(
import os, sys
from PIL import Image
d = sys.argv[1]
for name in os.listdir(d):
    if name.endswith(".gif"):
        im = Image.open(os.path.join(d, name)).convert("RGBA")
        open(os.path.join(d, name + ".pil.raw"), "wb").write(im.tobytes())
)PY";
  WriteText(dir / "pil.py", script);
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + (dir / "pil.py").string() + "' '" + dir.path().string() + "'").c_str()),
            0);
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.Name());
    const fs::path gif = dir / v.Name();
    // With -1 gif2rgb writes one file of RGB triplets instead of a file per channel.
    const std::string cmd = "/usr/bin/gif2rgb -1 -o '" + gif.string() + ".rgb' '" + gif.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "gif2rgb refused the file";
    const std::vector<uint8_t> pil = Bytes(gif.string() + ".pil.raw");
    const std::vector<uint8_t> rgb = Bytes(gif.string() + ".rgb");
    // The sizes, 6148 and 4611 bytes, must hold before the loops index into the data.
    ASSERT_EQ(pil.size(), static_cast<size_t>(kW) * kH * 4);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint8_t want[3];
        ColourOf(ColourIndex(v, x, y), want);
        const size_t i = static_cast<size_t>(y) * kW + x;
        const bool clear = TransparentAt(v, x, y) || (v.alpha && v.bits == 1 && ColourIndex(v, x, y) == 1);
        ASSERT_EQ(pil[4 * i + 3], clear ? 0 : 255) << "Pillow's alpha at " << x << "," << y;
        // The colour under a clear pixel is left open, so only its alpha is compared.
        if (clear) continue;
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(pil[4 * i + c], want[c]) << "Pillow at " << x << "," << y;
          ASSERT_EQ(rgb[3 * i + c], want[c]) << "gif2rgb at " << x << "," << y;
        }
      }
  }
}

}  // namespace
