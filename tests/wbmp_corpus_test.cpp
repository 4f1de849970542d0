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
  for (const CorpusRow& r : kFiles) {
    DecodedFile ours;
    TPxFileStream f;
    ASSERT_TRUE(f.Open((kDir / r.file).string(), TPxFileStream::fmOpenRead)) << r.file;
    TPxBitmap buffer;
    TIOParams params;
    CodecOutcome o;
    ReadWbmp(f, buffer, params, false, o.pr);
    ours.aborted = o.aborted;
    ours.message = o.message;
    TakePixels(buffer, nullptr, ours);
    CheckCorpusRow(kDir, r, ours);
  }
}

TEST(WbmpCorpus, TheTableNamesEveryWbmpFile) { ExpectEveryFileListed(kDir, kFiles, {".wbmp"}); }

}  // namespace
