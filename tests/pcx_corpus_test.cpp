// The corpus's PCX files against Pillow, ImageMagick and the PNG pictures
// shipped with some of them: each file either gives the pixels of at least
// one reference or aborts with the message its table row names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "core/ioparams.h"
#include "core/pxstream.h"
#include "formats/raster/pcxcodec.h"
#include "rastercodec_util.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDir = fs::path(PXM_CORPUS_DIR) / "pcx";

const CorpusRow kFiles[] = {
    {"image-extras/24bit.pcx", nullptr, "image-extras/24bit.png"},
    {"image-extras/256-palette.pcx", nullptr, "image-extras/256-palette.png"},
    // 88 x 52 at 8 bits but 836 bytes: no room for the palette at the end
    // (Pillow calls it truncated, ImageMagick reads past the end).
    {"pillow/01r_00.pcx", "too short to hold its 256-colour palette"},
    {"pillow/odd_stride.pcx", nullptr},
    {"pillow/ossfuzz-4836216264589312.pcx", "encoding 32 is not known"},
    {"pillow/p_4_planes.pcx", nullptr},
    {"pillow/pil184.pcx", nullptr},
    {"twelvemonkeys/animals.pcx", nullptr},
    {"twelvemonkeys/rose.pcx", nullptr},
    // A 1-bit file with two colours in its header palette, which every
    // reader ignores.
    {"zigimg/test-bpp1.pcx", nullptr},
    {"zigimg/test-bpp24.pcx", nullptr},
    {"zigimg/test-bpp4.pcx", nullptr},
    {"zigimg/test-bpp8.pcx", nullptr},
};

DecodedFile Load(const fs::path& path) {
  DecodedFile out;
  TPxFileStream f;
  EXPECT_TRUE(f.Open(path.string(), TPxFileStream::fmOpenRead)) << path;
  TPxBitmap buffer;
  TIOParams params;
  CodecOutcome o;
  ReadPcx(f, buffer, params, false, o.pr, f.Size());
  out.aborted = o.aborted;
  out.message = o.message;
  TakePixels(buffer, nullptr, out);
  return out;
}

TEST(PcxCorpus, EveryFileMatchesAReferenceOrAbortsAsListed) {
  TCorpusAgreement agreement;
  for (const CorpusRow& r : kFiles) CheckCorpusRow(kDir, r, Load(kDir / r.file), agreement);
  agreement.Report("pcx");
}

TEST(PcxCorpus, TheTableNamesEveryPcxFile) {
  std::set<std::string> listed;
  for (const CorpusRow& r : kFiles) listed.insert(r.file);
  for (const auto& e : fs::recursive_directory_iterator(kDir))
    if (e.path().extension() == ".pcx") {
      EXPECT_TRUE(listed.count(fs::relative(e.path(), kDir).string())) << e.path();
    }
}

}  // namespace

namespace {

// Every depth the writer makes opens in the decoders that read that kind
// of PCX: Pillow decodes run-length data only and no single-plane 4-bit
// files; ImageMagick shows 1-bit files with 0 as white, against the format's
// convention (and Pillow's). Uncompressed 1-bit files are left to the
// reader tests.
TEST(PcxInterop, WrittenFilesOpenInPillowAndImageMagick) {
  struct Case {
    int bits, count, colours;
    bool rle;
    std::vector<std::string> tools;
  } cases[] = {{1, 1, 2, true, {"pil"}},        {4, 1, 16, true, {"im"}},         {4, 1, 16, false, {"im"}},
               {8, 1, 64, true, {"pil", "im"}}, {8, 1, 64, false, {"pil", "im"}}, {8, 3, 64, true, {"pil", "im"}},
               {8, 3, 64, false, {"im"}}};
  for (const Case& c : cases) {
    const bool rle = c.rle;
    TPxBitmap b;
    FillTestPicture(b, 37, 11, c.colours);
    if (c.bits == 1) b.ConvertPixelFormat(px1bit);
    TIOParams p;
    p.SampleBits = c.bits;
    p.SampleCount = c.count;
    p.PcxCompressed = rle;
    const std::string name = "pcx" + std::to_string(c.bits * c.count) + (rle ? "rle" : "") + ".pcx";
    ExpectReferencesRead(name, b, nullptr, c.tools, [&](TPxStream& s, TProgressRec& pr) { WritePcx(s, b, p, pr); });
  }
}

}  // namespace
