// The JPEG 2000 corpus against OpenJPEG's own opj_decompress: every file is
// decoded by it once per run, one PGM per component, and each file must
// load with the same pixels after the same reduction to 8 bits, or fail as
// its row of the table says.
#include <gtest/gtest.h>

#include <openjpeg.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "core/imageio.h"
#include "core/ioparams.h"
#include "core/pxbitmap.h"
#include "colourtest_util.h"
#include "corpustest_util.h"
#include "j2ktest_util.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = fs::path(PXM_CORPUS_DIR) / "jp2";

// One component as opj_decompress wrote it.
struct Plane {
  int width = 0, height = 0, maxval = 0;
  std::vector<int> samples;
};

bool ReadPgm(const fs::path& path, Plane& p) {
  J2kPnm pnm;
  if (!ReadJ2kPnm(path, pnm) || pnm.magic != "P5") return false;
  p.width = pnm.width;
  p.height = pnm.height;
  p.maxval = pnm.maxval;
  const bool wide = p.maxval > 255;
  p.samples.resize(static_cast<size_t>(p.width) * p.height);
  for (size_t i = 0; i < p.samples.size(); ++i)
    p.samples[i] = wide ? (pnm.raw[2 * i] << 8) | pnm.raw[2 * i + 1] : pnm.raw[i];
  return true;
}

// The top 8 bits of a sample of the plane's precision.
int Top8(const Plane& p, int v) {
  int bits = 0;
  while ((1 << bits) <= p.maxval) ++bits;
  return bits >= 8 ? v >> (bits - 8) : v << (8 - bits);
}

// Sampling steps of the components, from the file's header.
std::vector<std::pair<uint32_t, uint32_t>> Steps(const fs::path& file) {
  std::vector<std::pair<uint32_t, uint32_t>> steps;
  opj_stream_t* s = opj_stream_create_default_file_stream(file.c_str(), OPJ_TRUE);
  std::ifstream head(file, std::ios::binary);
  const bool jp2 = head.get() == 0;
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  opj_image_t* img = nullptr;
  if (opj_setup_decoder(codec, &dp) && opj_read_header(s, codec, &img))
    for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) steps.emplace_back(img->comps[i].dx, img->comps[i].dy);
  opj_image_destroy(img);
  opj_destroy_codec(codec);
  opj_stream_destroy(s);
  return steps;
}

// What each corpus file does. maxDiff is the largest difference from the
// reference allowed in any sample; why explains every one above 0.
struct Expect {
  int maxDiff = 0;
  const char* aborts = nullptr;  // part of the message when the file must fail
  const char* why = "";
};

const std::map<std::string, Expect> kExpected = {
    {"openjpeg/CT_Phillips_JPEG2K_Decompr_Problem.j2k", {}},  // 12-bit grey codestream
    {"openjpeg/Marrin.jp2", {}},                              // grey + alpha
    {"openjpeg/_00042.j2k", {}},                              // 12-bit RGB codestream, 1920 x 1080
    {"openjpeg/basn4a08.jp2", {}},
    {"openjpeg/basn6a08.jp2", {}},
    {"openjpeg/file409752.jp2", {1, nullptr, "YCbCr: OpenJPEG truncates its products, the engine rounds"}},
    {"openjpeg/issue411-ycc420.jp2", {1, nullptr, "YCbCr: OpenJPEG truncates its products, the engine rounds"}},
    {"openjpeg/issue411-ycc422.jp2", {1, nullptr, "YCbCr: OpenJPEG truncates its products, the engine rounds"}},
    {"openjpeg/issue411-ycc444.jp2", {1, nullptr, "YCbCr: OpenJPEG truncates its products, the engine rounds"}},
    {"openjpeg/orb-blue10-lin-j2k.j2k", {}},
    {"openjpeg/orb-blue10-lin-jp2.jp2", {}},
    {"openjpeg/relax.jp2", {}},
    {"openjpeg/text_GBR.jp2", {}},
    {"pillow/00r0_gray_l.jp2", {}},
    {"pillow/00r1_graya_la.jp2", {}},
    {"pillow/16bit.cropped.j2k", {}},
    {"pillow/16bit.cropped.jp2", {}},
    {"pillow/9bit.j2k", {}},
    {"pillow/comment.jp2", {}},
    {"pillow/rgb_trns_ycbc.jp2", {}},
    {"pillow/test-card-lossless.jp2", {}},
    {"pillow/test-card-lossy-tiled.jp2", {}},
};

TEST(J2kCorpus, EveryFileHasAnExpectation) {
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
    if (!e.is_regular_file()) continue;
    ++files;
    const std::string rel = fs::relative(e.path(), kCorpus).generic_string();
    EXPECT_TRUE(kExpected.count(rel)) << rel << " has no row in the table";
  }
  EXPECT_EQ(files, static_cast<int>(kExpected.size()));
}

// Loads one file of the table and compares it with opj_decompress's
// planes as its row says; the file is counted in the agreement.
void CheckAgainstOpjDecompress(const std::string& rel, TCorpusAgreement& agreement) {
  const Expect& expect = kExpected.at(rel);
  const fs::path file = kCorpus / rel;
  ASSERT_TRUE(fs::exists(file)) << file;

  TPxBitmap buffer;
  TImageIO io;
  io.AttachBuffer(&buffer);
  io.LoadImageFile(file.string());
  ScratchDir dir;
  const std::string cmd = "opj_decompress -split-pnm -i '" + file.string() + "' -o '" + (dir / "ref.pnm").string() +
                          "' >/dev/null 2>&1";
  const bool referenceReads = std::system(cmd.c_str()) == 0;
  if (io.Aborted()) agreement.Count(false, -1, referenceReads, rel);
  if (expect.aborts) {
    EXPECT_TRUE(io.Aborted());
    EXPECT_NE(io.ErrorMessage().find(expect.aborts), std::string::npos) << io.ErrorMessage();
    return;
  }
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  EXPECT_EQ(io.Params().FileFormat, file.extension() == ".jp2" ? ffJp2 : ffJ2k);
  ASSERT_TRUE(referenceReads) << cmd;
  std::vector<Plane> planes;
  if (fs::exists(dir / "ref.pnm")) {
    planes.emplace_back();
    ASSERT_TRUE(ReadPgm(dir / "ref.pnm", planes.back()));
  } else {
    for (int i = 0; fs::exists(dir / ("ref_" + std::to_string(i) + ".pgm")); ++i) {
      planes.emplace_back();
      ASSERT_TRUE(ReadPgm(dir / ("ref_" + std::to_string(i) + ".pgm"), planes.back()));
    }
  }
  ASSERT_FALSE(planes.empty());
  const auto steps = Steps(file);
  ASSERT_GE(steps.size(), planes.size());

  const int w = buffer.Width(), h = buffer.Height();
  EXPECT_EQ(w, io.Params().ImageWidth);
  EXPECT_EQ(h, io.Params().ImageHeight);
  const bool grey = io.Params().SampleCount == 1;
  ASSERT_GE(planes.size(), grey ? 1u : 3u);
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TColorRec got = buffer.PixelFormat() == px1bit ? (BitAt(buffer, x, y) ? TColorRec{255, 255, 255}
                                                                                   : TColorRec{0, 0, 0})
                                                           : PixelAt(buffer, x, y);
      const int channel[3] = {got.r, got.g, got.b};
      for (int c = 0; c < (grey ? 1 : 3); ++c) {
        const Plane& p = planes[c];
        // opj_decompress writes components at their own size, except the
        // YCbCr ones it has already enlarged.
        const int sx = p.width == w ? x : static_cast<int>(x / steps[c].first);
        const int sy = p.height == h ? y : static_cast<int>(y / steps[c].second);
        ASSERT_LT(sx, p.width);
        ASSERT_LT(sy, p.height);
        int want = Top8(p, p.samples[static_cast<size_t>(sy) * p.width + sx]);
        if (buffer.PixelFormat() == px1bit) want = want ? 255 : 0;
        worst = std::max(worst, std::abs(channel[c] - want));
      }
    }
  agreement.Count(true, worst, true, rel);
  EXPECT_LE(worst, expect.maxDiff) << rel;
  if (expect.maxDiff > 0) EXPECT_GT(worst, 0) << rel << ": the allowance for " << expect.why << " is not needed";
  std::cout << rel << ": " << w << " x " << h << ", largest difference " << worst << "\n";
}

class J2kCorpusFile : public ::testing::TestWithParam<std::string> {};

TEST_P(J2kCorpusFile, MatchesOpjDecompress) {
  TCorpusAgreement agreement;
  CheckAgainstOpjDecompress(GetParam(), agreement);
}

// The whole table in one run, for the corpus's agreement line; no file
// opj_decompress reads is refused.
TEST(J2kCorpus, AgreementWithOpjDecompress) {
  TCorpusAgreement agreement;
  for (const auto& [rel, expect] : kExpected) {
    SCOPED_TRACE(rel);
    CheckAgainstOpjDecompress(rel, agreement);
  }
  agreement.Report("j2k");
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& [name, expect] : kExpected) names.push_back(name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Table, J2kCorpusFile, ::testing::ValuesIn(Names()), [](const auto& info) {
  std::string n = info.param;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

}  // namespace
