// The corpus's icons and cursors against Pillow and ImageMagick: every
// image of every directory (bitmaps and PNG images), colours where the
// reference is opaque and the alpha everywhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ioparams.h"
#include "core/pxstream.h"
#include "formats/raster/icocodec.h"
#include "formats/raster/icoresize.h"
#include "rastercodec_util.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDir = fs::path(PXM_CORPUS_DIR) / "ico";

const CorpusRow kFiles[] = {
    {"image-rs/bmp-24bpp-mask.ico"},
    {"image-rs/bmp-32bpp-alpha.ico"},
    {"image-rs/bmp-32bpp-conflicting-and-mask.ico"},
    // 127 pixels of 24 bits: rows are padded, and the ICC profile lies where
    // the AND mask would. Pillow looks for the mask without the padding (and
    // finds profile bytes), ImageMagick reads the pixels from the wrong
    // place; Pillow's colours are the file's.
    {"image-rs/bmp_v5_with_icc.ico", nullptr, nullptr, 0, 0, true},
    {"image-rs/lenient-bpp.ico"},
    {"image-rs/multiple_entries_with_different_bit_depth.ico", nullptr, nullptr, 0, 0},
    {"image-rs/multiple_entries_with_different_bit_depth.ico", nullptr, nullptr, 0, 1},
    {"image-rs/multiple_entries_with_different_bit_depth.ico", nullptr, nullptr, 0, 2},
    {"image-rs/multiple_entries_with_different_bit_depth.ico", nullptr, nullptr, 0, 3},
    {"image-rs/multiple_entries_with_different_bit_depth.ico", nullptr, nullptr, 0, 4},
    {"image-rs/multiple_entries_with_different_bit_depth.ico", nullptr, nullptr, 0, 5},
    {"image-rs/multiple_entries_with_different_bit_depth.ico", nullptr, nullptr, 0, 6},
    {"image-rs/multiple_entries_with_different_bit_depth.ico", nullptr, nullptr, 0, 7},
    {"image-rs/multiple_entries_with_different_bit_depth.ico", nullptr, nullptr, 0, 8},
    {"image-rs/png-32bpp-alpha.ico"},
    {"image-rs/png_l8.ico"},
    {"image-rs/png_rgb8.ico"},
    {"image-rs/smile.ico", nullptr, nullptr, 0, 0},
    {"image-rs/smile.ico", nullptr, nullptr, 0, 1},
    {"image-rs/truncated_mask_32bpp.ico"},
    {"image-rs/two-entry-order-test.ico", nullptr, nullptr, 0, 0},
    {"image-rs/two-entry-order-test.ico", nullptr, nullptr, 0, 1},
    {"pillow/deerstalker.cur"},
    {"pillow/hopper_256x256.ico"},
    {"pillow/mask_1.cur"},
    {"pillow/mask_L.cur"},
};

TEST(IcoCorpus, EveryImageMatchesAReferenceOrAbortsAsListed) {
  TCorpusAgreement agreement;
  for (const CorpusRow& r : kFiles) {
    const bool cursor = fs::path(r.file).extension() == ".cur";
    const int index = r.frame;
    CheckCorpusRow(kDir, r,
                   DecodeFile(kDir / r.file, [&](TPxStream& f, TPxBitmap& b, TIOParams& p,
                                                 std::unique_ptr<TPxMask>& m, TProgressRec& pr) {
                     p.IcoImageIndex = p.CurImageIndex = index;
                     (cursor ? ReadCur : ReadIco)(f, b, p, false, m, pr, false, f.Size());
                   }),
                   agreement);
  }
  agreement.Report("ico");
}

TEST(IcoCorpus, TheTableNamesEveryIconAndCursor) { ExpectEveryFileListed(kDir, kFiles, {".ico", ".cur"}); }

}  // namespace

namespace {

// Icons the writer makes open in Pillow and ImageMagick with the pixels of
// each resized image: the converter's five sizes, and each depth alone.
TEST(IcoInterop, WrittenIconsOpenInPillowAndImageMagick) {
  TPxBitmap b;
  FillTestPicture(b, 40, 30, 12);
  const TIcoSize five[5] = {{255, 255}, {128, 128}, {64, 64}, {32, 32}, {16, 16}};
  const int32_t bits24[5] = {24, 24, 24, 24, 24};
  TIOParams p;
  const fs::path file = fs::temp_directory_path() / ("pxm-icon-" + std::to_string(::getpid()) + ".ico");
  {
    TPxFileStream s;
    ASSERT_TRUE(s.Open(file.string(), TPxFileStream::fmCreate));
    CodecOutcome o;
    WriteIco(s, b, p, bits24, five, 5, o.pr);
    ASSERT_FALSE(o.aborted) << o.message;
  }
  for (int i = 0; i < 5; ++i) {
    std::unique_ptr<TPxBitmap> resized = ResizeForIcon(b, five[i].width, five[i].height);
    DecodedFile expected;
    TakePixels(*resized, nullptr, expected);
    for (const char* tool : {"pil", "im"}) {
      RgbaImage r;
      ASSERT_TRUE(ReferenceDecode(tool, file, r, i)) << tool << " image " << i;
      EXPECT_TRUE(MatchesAnyReference(expected, {r})) << tool << " image " << i;
    }
  }
  fs::remove(file);

  // Each depth on a picture with transparent pixels (16 colours at most, so
  // that the palettes hold every colour).
  TPxBitmap t;
  FillTestPicture(t, 16, 16, 9);
  for (int y = 0; y < 16; ++y) t.AlphaPlane()->RowPointer(y)[(3 * y) % 16] = 0;
  TPxMask alpha;
  MaskFromAlpha(*t.AlphaPlane(), alpha);
  for (int32_t depth : {1, 4, 8, 32}) {
    TPxBitmap src;
    src.CopyFrom(t);
    if (depth == 1) src.ConvertPixelFormat(px1bit);
    const TIcoSize size{16, 16};
    ExpectReferencesRead("depth" + std::to_string(depth) + ".ico", src, &alpha, {"pil", "im"},
                         [&](TPxStream& s, TProgressRec& pr) { WriteIco(s, src, p, &depth, &size, 1, pr); });
  }
}

}  // namespace

namespace {

// Cursors written by ImageMagick carry the icon type in their header; they
// load as cursors (without a hot spot, which that header has no room for)
// with ImageMagick's own pixels, and are recognised by content.
TEST(IcoInterop, CursorsWrittenByImageMagickLoad) {
  const fs::path dir = fs::temp_directory_path() / ("pxm-imcur-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* colours : {"2", "16", "256"}) {
    SCOPED_TRACE(std::string(colours) + " colours");
    const fs::path file = dir / (std::string("c") + colours + ".cur");
    const std::string cmd = "/usr/bin/convert -size 20x12 gradient:red-blue -colors " + std::string(colours) +
                            " 'cur:" + file.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    TPxFileStream probe;
    ASSERT_TRUE(probe.Open(file.string(), TPxFileStream::fmOpenRead));
    EXPECT_TRUE(IsIco(probe) || IsCur(probe));
    probe.Close();
    int hotX = -1, hotY = -1;
    const DecodedFile ours = DecodeFile(file, [&](TPxStream& f, TPxBitmap& b, TIOParams& p,
                                                  std::unique_ptr<TPxMask>& m, TProgressRec& pr) {
      ReadCur(f, b, p, false, m, pr, false, f.Size());
      hotX = p.CurHotSpotX;
      hotY = p.CurHotSpotY;
    });
    ASSERT_FALSE(ours.aborted) << ours.message;
    EXPECT_EQ(hotX, 0);
    EXPECT_EQ(hotY, 0);
    RgbaImage im;
    ASSERT_TRUE(ReferenceDecode("im", file, im));
    EXPECT_TRUE(MatchesAnyReference(ours, {im}));
  }
  fs::remove_all(dir);
}

}  // namespace
