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

const fs::path kDir = fs::path(PXM_CORPUS_DIR) / "tga";

#define COMMON(mode, variant) \
  CorpusRow { "pillow-common/" mode "_" variant ".tga", nullptr, "pillow-common/" mode ".png" }
#define FOUR(mode) COMMON(mode, "bl_raw"), COMMON(mode, "bl_rle"), COMMON(mode, "tl_raw"), COMMON(mode, "tl_rle")

const CorpusRow kFiles[] = {
    FOUR("1x1_l"),       FOUR("200x32_l"),      FOUR("200x32_la"),
    FOUR("200x32_p"),    FOUR("200x32_rgb"),    FOUR("200x32_rgba"),
    {"pillow/p_16.tga"}, {"pillow/rgba16.tga"}, {"pillow/tga_id_field.tga"},
};

TEST(TgaCorpus, EveryFileMatchesAReferenceOrAbortsAsListed) {
  for (const CorpusRow& r : kFiles)
    CheckCorpusRow(
        kDir, r,
        DecodeFile(kDir / r.file, [](TPxStream& f, TPxBitmap& b, TIOParams& p, std::unique_ptr<TPxMask>& m,
                                     TProgressRec& pr) { ReadTga(f, b, p, false, m, false, pr, f.Size()); }));
}

TEST(TgaCorpus, TheTableNamesEveryTargaFile) { ExpectEveryFileListed(kDir, kFiles, {".tga"}); }

}  // namespace
