// The metafile corpus (pillow/, libuemf/, wmf2svg/) drawn by our renderer
// and compared with independent renderings: the reference pictures stored
// beside some files and, for WMF, libwmf's wmf2gd. Both sides are reduced
// to 64 x 48 grey (transparency flattened onto white) and compared by mean
// absolute difference. The thresholds come from looking at the pictures
// side by side: matching renders differ by anti-aliasing, font choice and
// line placement, about 1 to 6 % of the grey range; a misplaced or
// missing drawing shows as 15 % and more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <string>
#include <vector>

#include "core/imageio.h"
#include "core/pxbitmap.h"
#include "corpustest_util.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = fs::path(PXM_CORPUS_DIR) / "wmf";
constexpr int kW = 64, kH = 48;

using Grey = std::vector<double>;

// The picture as kW x kH box-averaged grey, alpha flattened onto white.
Grey Reduce(TPxBitmap& b) {
  Grey sum(kW * kH, 0.0), count(kW * kH, 0.0);
  const int w = b.Width(), h = b.Height();
  const bool alpha = b.HasAlphaPlane();
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = b.RowPointer(y);
    std::vector<uint8_t> copy(row, row + b.RowLength());
    for (int x = 0; x < w; ++x) {
      double g;
      if (b.PixelFormat() == px1bit) {
        g = (copy[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
      } else {
        const uint8_t* p = copy.data() + 3 * x;
        g = (21.0 * p[2] + 71.0 * p[1] + 8.0 * p[0]) / 100;
      }
      if (alpha) {
        const double a = b.AlphaAt(x, y) / 255.0;
        g = g * a + 255 * (1 - a);
      }
      const int i = (y * kH / h) * kW + x * kW / w;
      sum[i] += g;
      count[i] += 1;
    }
  }
  for (size_t i = 0; i < sum.size(); ++i) sum[i] = count[i] > 0 ? sum[i] / count[i] : 255;
  return sum;
}

double Score(const Grey& a, const Grey& b) {
  double d = 0;
  for (size_t i = 0; i < a.size(); ++i) d += std::abs(a[i] - b[i]);
  return d / a.size() / 255;
}

bool LoadOurs(const fs::path& file, Grey& out, std::string& error) {
  TImageIO io;
  io.Background = 0xFFFFFF;
  io.LoadMetafileFile(file.string(), -1, -1, false);
  error = io.ErrorMessage();
  if (io.Aborted() || !io.Buffer()->HasPixels()) return false;
  out = Reduce(*io.Buffer());
  return true;
}

bool LoadPicture(const fs::path& file, Grey& out) {
  TImageIO io;
  io.LoadImageFile(file.string());
  if (io.Aborted() || !io.Buffer()->HasPixels()) return false;
  out = Reduce(*io.Buffer());
  return true;
}

// libwmf's rendering of a WMF, or false when wmf2gd refuses the file.
bool RenderWithLibwmf(const fs::path& file, const ScratchDir& dir, Grey& out) {
  const fs::path png = dir / (file.stem().string() + ".gd.png");
  const std::string cmd = "wmf2gd -o '" + png.string() + "' '" + file.string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 && fs::exists(png) && LoadPicture(png, out);
}

double Spread(const Grey& g) {
  double lo = 255, hi = 0;
  for (double v : g) lo = std::min(lo, v), hi = std::max(hi, v);
  return hi - lo;
}

enum TRef { kPng, kLibwmf, kPngAndLibwmf, kOurs, kNone, kEmfPlusOnly };

struct Entry {
  const char* file;
  TRef ref;
  const char* reference;  // the stored picture, or our own render of a sibling (kOurs)
  double maxScore;        // the largest difference allowed
  double minScore;        // the smallest difference expected (a known, explained difference)
  const char* why;
};

const Entry kEntries[] = {
    {"pillow/drawing.emf", kPng, "pillow/drawing_emf_ref.png", 0.05, 0, "same circle"},
    {"pillow/drawing.wmf", kPngAndLibwmf, "pillow/drawing_wmf_ref.png", 1.0, 0.15,
     "the polygon reaches past the placeable bounds: we map the window onto those bounds and clip, as a "
     "picture sized by its header is played; Pillow's GDI path and libwmf fit the drawn extent instead"},
    {"wmf2svg/wmf/fulltest.wmf", kPng, "wmf2svg/wmf/fulltest.png", 0.05, 0,
     "same panels; wmf2gd stops at a short record in this file"},
    {"wmf2svg/emf/fulltest.emf", kPng, "wmf2svg/emf/fulltest.png", 0.05, 0,
     "same panels; our frame shows a fourth row the reference leaves out"},
    {"wmf2svg/symbol/symbol-font-tables.wmf", kLibwmf, nullptr, 0.10, 0,
     "same tables; symbol and dingbat glyphs come from different fonts"},
    {"libuemf/test_libuemf_ref.wmf", kNone, nullptr, 0, 0, "wmf2gd stops at a short record; no stored picture"},
    {"libuemf/test_libuemf_ref.emf", kNone, nullptr, 0, 0, "no stored picture"},
    {"libuemf/test_libuemf_ref30.emf", kNone, nullptr, 0, 0, "no stored picture"},
    {"libuemf/test_libuemf_p_ref.emf", kEmfPlusOnly, nullptr, 0, 0,
     "every drawing record is EMF+ inside comments, which we skip: only the background shows"},
    // One drawing in eight mapping modes: each must draw as the MM_TEXT one.
    {"libuemf/test_mm_text_ref.emf", kNone, nullptr, 0, 0, "the mapping-mode reference"},
    {"libuemf/test_mm_lometric_ref.emf", kOurs, "libuemf/test_mm_text_ref.emf", 0.01, 0, "MM_LOMETRIC"},
    {"libuemf/test_mm_himetric_ref.emf", kOurs, "libuemf/test_mm_text_ref.emf", 0.01, 0, "MM_HIMETRIC"},
    {"libuemf/test_mm_loenglish_ref.emf", kOurs, "libuemf/test_mm_text_ref.emf", 0.01, 0, "MM_LOENGLISH"},
    {"libuemf/test_mm_hienglish_ref.emf", kOurs, "libuemf/test_mm_text_ref.emf", 0.01, 0, "MM_HIENGLISH"},
    {"libuemf/test_mm_twips_ref.emf", kOurs, "libuemf/test_mm_text_ref.emf", 0.01, 0, "MM_TWIPS"},
    {"libuemf/test_mm_isotropic_ref.emf", kOurs, "libuemf/test_mm_text_ref.emf", 0.01, 0, "MM_ISOTROPIC"},
    {"libuemf/test_mm_anisotropic_ref.emf", kOurs, "libuemf/test_mm_text_ref.emf", 0.01, 0, "MM_ANISOTROPIC"},
};

TEST(MetafileCorpus, EveryFileDrawsLikeAnIndependentRenderer) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  ScratchDir dir;
  size_t listed = 0;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
    const std::string ext = e.path().extension().string();
    listed += ext == ".wmf" || ext == ".emf";
  }
  EXPECT_EQ(listed, std::size(kEntries)) << "a corpus file has no row in the table";
  // Drawings count as matching when every independent rendering is within
  // the row's bound and no difference is expected; stored pictures and
  // libwmf are the independent renderers.
  TCorpusAgreement agreement;
  for (const Entry& row : kEntries) {
    SCOPED_TRACE(row.file);
    Grey ours;
    std::string error;
    const bool loaded = LoadOurs(kCorpus / row.file, ours, error);
    const bool independent = row.ref == kPng || row.ref == kLibwmf || row.ref == kPngAndLibwmf;
    if (!loaded || !independent) agreement.CountAgreeing(loaded, independent, false, row.file);
    ASSERT_TRUE(loaded) << error;
    if (row.ref == kEmfPlusOnly) {
      EXPECT_EQ(Spread(ours), 0) << row.why;
      continue;
    }
    EXPECT_GT(Spread(ours), 64) << "the picture is blank";
    std::vector<std::pair<const char*, Grey>> refs;
    Grey ref;
    if (row.ref == kPng || row.ref == kPngAndLibwmf) {
      ASSERT_TRUE(LoadPicture(kCorpus / row.reference, ref));
      refs.emplace_back("stored picture", ref);
    }
    if (row.ref == kLibwmf || row.ref == kPngAndLibwmf) {
      ASSERT_TRUE(RenderWithLibwmf(kCorpus / row.file, dir, ref)) << "wmf2gd failed";
      refs.emplace_back("wmf2gd", ref);
    }
    if (row.ref == kOurs) {
      ASSERT_TRUE(LoadOurs(kCorpus / row.reference, ref, error)) << error;
      refs.emplace_back(row.reference, ref);
    }
    bool agrees = row.minScore == 0;
    for (const auto& [name, g] : refs) {
      const double s = Score(ours, g);
      std::cout << "  " << row.file << " vs " << name << ": " << s << "\n";
      EXPECT_LE(s, row.maxScore) << name << ": " << row.why;
      EXPECT_GE(s, row.minScore) << name << ": " << row.why;
      agrees = agrees && s <= row.maxScore;
    }
    if (independent) agreement.CountAgreeing(true, true, agrees, row.file);
  }
  agreement.Report("metafile");
}

}  // namespace
