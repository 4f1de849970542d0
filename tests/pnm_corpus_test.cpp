// The corpus's PBM, PGM and PPM files against Pillow and ImageMagick.
// Two-byte samples are scaled with truncation here and with rounding by
// the references, so those files may differ by one level.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/ioparams.h"
#include "core/pxstream.h"
#include "formats/raster/pnmcodec.h"
#include "rastercodec_util.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDir = fs::path(PXM_CORPUS_DIR) / "pnm";

// The trailing 1 stands on the three 16-bit files, where truncation and rounding can part by one
// level; the 8-bit and bilevel rows go without it.
const CorpusRow kFiles[] = {
    {"libtiff/minisblack-1c-8b.pgm"},
    {"libtiff/miniswhite-1c-1b.pbm"},
    {"libtiff/rgb-3c-16b.ppm", nullptr, nullptr, 1},
    {"libtiff/rgb-3c-8b.ppm"},
    {"zigimg/pbm_ascii.pbm"},
    {"zigimg/pbm_binary.pbm"},
    {"zigimg/pgm_ascii_grayscale16.pgm", nullptr, nullptr, 1},
    {"zigimg/pgm_ascii_grayscale8.pgm"},
    {"zigimg/pgm_binary_grayscale16.pgm", nullptr, nullptr, 1},
    {"zigimg/pgm_binary_grayscale8.pgm"},
    {"zigimg/ppm_ascii_rgb24.ppm"},
    {"zigimg/ppm_binary_rgb24.ppm"},
};

TEST(PnmCorpus, EveryFileMatchesAReferenceOrAbortsAsListed) {
  TCorpusAgreement agreement;
  // One agreement object is handed to every row, so the report after the loop covers the whole
  // table.
  for (const CorpusRow& r : kFiles)
    CheckCorpusRow(kDir, r,
                   DecodeFile(kDir / r.file, [](TPxStream& f, TPxBitmap& b, TIOParams& p, std::unique_ptr<TPxMask>&,
                                                TProgressRec& pr) { ReadPnm(f, b, p, false, pr); }),
                   agreement);
  agreement.Report("pnm");
}

TEST(PnmCorpus, TheTableNamesEveryPnmFile) { ExpectEveryFileListed(kDir, kFiles, {".pbm", ".pgm", ".ppm"}); }

}  // namespace

namespace {

TEST(PnmInterop, WrittenFilesOpenInPillowAndImageMagick) {
  // The writer picks its variant from these two numbers, not from the name: 1 bit gives P4, 8 bits
  // with one sample P5, 8 bits with three samples P6.
  struct Case {
    const char* name;
    int bits, count;
  } cases[] = {{"bits.pbm", 1, 1}, {"grey.pgm", 8, 1}, {"colour.ppm", 8, 3}};
  for (const Case& c : cases) {
    TPxBitmap b;
    FillTestPicture(b, 37, 11, 40);
    if (c.bits == 1) b.ConvertPixelFormat(px1bit);
    // Going to grey and back leaves a 24-bit picture whose three channels are equal. The P5 file
    // then loses nothing, and the references' pixels can be compared with b itself; a coloured b
    // would differ from its own grey file.
    if (c.count == 1 && c.bits == 8) b.ConvertPixelFormat(px8grey), b.ConvertPixelFormat(px24bgr);
    TIOParams p;
    p.SampleBits = c.bits;
    p.SampleCount = c.count;
    p.PnmComments = {"written by a test"};
    ExpectReferencesRead(c.name, b, nullptr, {"pil", "im"}, [&](TPxStream& s, TProgressRec& pr) { WritePnm(s, b, p, pr); });
  }
}

}  // namespace
