// The corpus's Targa files against Pillow, ImageMagick and the PNG pictures
// of Pillow's systematic set: colours, and alpha where the reader hands
// back a mask.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/ioparams.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/raster/tgacodec.h"
#include "rastercodec_util.h"

namespace fs = std::filesystem;

namespace {

// The corpus folder comes in as a macro that must expand to a string literal.
const fs::path kDir = fs::path(PXM_CORPUS_DIR) / "tga";

// Adjacent string literals are joined by the compiler, so both arguments must be literals.
// COMMON("1x1_l", "bl_raw") gives the file pillow-common/1x1_l_bl_raw.tga and the reference
// picture pillow-common/1x1_l.png.
#define COMMON(mode, variant) \
  CorpusRow { "pillow-common/" mode "_" variant ".tga", nullptr, "pillow-common/" mode ".png" }
// The four variants of a picture share one PNG, since they differ in storage and not in content.
#define FOUR(mode) COMMON(mode, "bl_raw"), COMMON(mode, "bl_rle"), COMMON(mode, "tl_raw"), COMMON(mode, "tl_rle")

// Six FOUR groups and three single files make 27 rows. The single files name no PNG.
const CorpusRow kFiles[] = {
    FOUR("1x1_l"),       FOUR("200x32_l"),      FOUR("200x32_la"),
    FOUR("200x32_p"),    FOUR("200x32_rgb"),    FOUR("200x32_rgba"),
    {"pillow/p_16.tga"}, {"pillow/rgba16.tga"}, {"pillow/tga_id_field.tga"},
};

TEST(TgaCorpus, EveryFileMatchesAReferenceOrAbortsAsListed) {
  // Gathers results over all rows, so it is declared outside the loop and reported once after it.
  TCorpusAgreement agreement;
  for (const CorpusRow& r : kFiles)
    CheckCorpusRow(
        kDir, r,
        DecodeFile(kDir / r.file, [](TPxStream& f, TPxBitmap& b, TIOParams& p, std::unique_ptr<TPxMask>& m,
                                     TProgressRec& pr) { ReadTga(f, b, p, false, m, false, pr, f.Size()); }),
        agreement);
  agreement.Report("tga");
}

// Keeps table and folder in step: a .tga file added to the corpus needs a row in kFiles.
TEST(TgaCorpus, TheTableNamesEveryTargaFile) { ExpectEveryFileListed(kDir, kFiles, {".tga"}); }

}  // namespace

namespace {

// Every depth the writer makes opens in Pillow and ImageMagick, alpha
// included; ImageMagick reads no 1-bit Targa files.
TEST(TgaInterop, WrittenFilesOpenInPillowAndImageMagick) {
  // bits and count go into SampleBits and SampleCount, colours limits the test picture to what the
  // depth can hold, and tools lists the programs that must read the result.
  struct Case {
    const char* name;
    int bits, count, colours;
    bool rle, grey, alpha;
    std::vector<std::string> tools;
  } cases[] = {
      {"bits1.tga", 1, 1, 2, false, false, false, {"pil"}},
      {"colours16.tga", 4, 1, 16, false, false, false, {"pil", "im"}},
      {"mapped8rle.tga", 8, 1, 64, true, false, false, {"pil", "im"}},
      {"mapped8.tga", 8, 1, 64, false, false, false, {"pil", "im"}},
      {"grey8rle.tga", 8, 1, 64, true, true, false, {"pil", "im"}},
      {"rgb24rle.tga", 8, 3, 64, true, false, false, {"pil", "im"}},
      {"rgb24.tga", 8, 3, 64, false, false, false, {"pil", "im"}},
      {"rgba32.tga", 8, 3, 64, false, false, true, {"pil", "im"}},
  };
  for (const Case& c : cases) {
    TPxBitmap b;
    FillTestPicture(b, 37, 11, c.colours);
    // Going to 8-bit grey and back makes red, green and blue equal in b before it is written, so
    // the expected picture is already grey and a grey file can match it exactly.
    if (c.grey) b.ConvertPixelFormat(px8grey), b.ConvertPixelFormat(px24bgr);
    if (c.bits == 1) b.ConvertPixelFormat(px1bit);
    TPxMask alpha;
    if (c.alpha) {
      alpha.AllocateMask(37, 11, 8);
      alpha.FillMask(255);
      // Everything is opaque except one pixel per column, whose row wraps at the height of 11. The
      // largest value is 36 * 7 = 252, which still fits in a byte.
      for (int x = 0; x < 37; ++x) alpha.SetMaskPixel(x, x % 11, x * 7);
    }
    TIOParams p;
    p.SampleBits = c.bits;
    p.SampleCount = c.count;
    p.TgaCompressed = c.rle;
    p.TgaGrayscale = c.grey;
    const TPxMask* a = c.alpha ? &alpha : nullptr;
    // b and a serve twice, as input of WriteTga and as the picture the other programs must see.
    ExpectReferencesRead(c.name, b, a, c.tools, [&](TPxStream& s, TProgressRec& pr) { WriteTga(s, b, p, a, pr); });
  }
}

}  // namespace
