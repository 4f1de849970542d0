// The corpus's WBMP files against ImageMagick and the PNG pictures shipped
// with them.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/ioparams.h"
#include "core/pxstream.h"
#include "formats/raster/wbmpcodec.h"
#include "rastercodec_util.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDir = fs::path(PXM_CORPUS_DIR) / "wbmp";

const CorpusRow kFiles[] = {
    {"shane_face.wbmp", nullptr, "shane_face.png"},
    {"shane_house.wbmp", nullptr, "shane_house.png"},
};

TEST(WbmpCorpus, EveryFileMatchesAReferenceOrAbortsAsListed) {
  TCorpusAgreement agreement;
  for (const CorpusRow& r : kFiles)
    CheckCorpusRow(kDir, r,
                   DecodeFile(kDir / r.file, [](TPxStream& f, TPxBitmap& b, TIOParams& p, std::unique_ptr<TPxMask>&,
                                                TProgressRec& pr) { ReadWbmp(f, b, p, false, pr); }),
                   agreement);
  agreement.Report("wbmp");
}

TEST(WbmpCorpus, TheTableNamesEveryWbmpFile) { ExpectEveryFileListed(kDir, kFiles, {".wbmp"}); }

}  // namespace

namespace {

// Sizes of one and of several bytes; Pillow has no WBMP reader.
TEST(WbmpInterop, WrittenFilesOpenInImageMagick) {
  for (int width : {37, 300}) {
    TPxBitmap b;
    FillTestPicture(b, width, 130, 2);
    b.ConvertPixelFormat(px1bit);
    TIOParams p;
    ExpectReferencesRead("w" + std::to_string(width) + ".wbmp", b, nullptr, {"im"},
                         [&](TPxStream& s, TProgressRec& pr) { WriteWbmp(s, b, p, pr); });
  }
}

}  // namespace
