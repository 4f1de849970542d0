// BMP Suite files against independent decoders: Debian's Pillow and
// ImageMagick turn every file into a PPM once per test run, and each file
// our reader loads must give the same pixels as at least one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "corpustest_util.h"
#include "formats/raster/bmpcodec.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSuite = fs::path(PXM_CORPUS_DIR) / "bmp";

using Rgb = TCorpusRgb;

// Writes <name>.pil.ppm and <name>.im.ppm for every file the reference
// decoder can read; a decoder that fails leaves its file out.
const char* kReferenceScript = R"PY(
import os, subprocess, sys
from PIL import Image
src, dst = sys.argv[1], sys.argv[2]
for sub in ("g", "q", "b"):
    for name in sorted(os.listdir(os.path.join(src, sub))):
        path = os.path.join(src, sub, name)
        base = os.path.join(dst, sub + "_" + name)
        try:
            im = Image.open(path)
            im.load()
            im.convert("RGB").save(base + ".pil.ppm", "PPM")
        except Exception:
            pass
        done = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "ppm:" + base + ".im.ppm"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0 and os.path.exists(base + ".im.ppm"):
            os.remove(base + ".im.ppm")
)PY";

// Known, explained differences from the reference decoders.
struct Leeway {
  int tolerance = 0;  // per channel, for coarse bit-field channels
  // Pixels the file leaves undefined (RLE skips, early end, indices past the
  // palette) are black here; references paint them with this colour, or
  // with anything when it is null. At most 1/undefinedShare of the image
  // may be accepted that way.
  bool undefinedBlack = false;
  const uint8_t* undefinedColour = nullptr;
  size_t undefinedShare = 4;
};

class BmpSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    refDir_ = fs::temp_directory_path() / ("pxm-bmpref-" + std::to_string(::getpid()));
    fs::create_directories(refDir_);
    std::ofstream(refDir_ / "ref.py") << kReferenceScript;
    std::string cmd = "/usr/bin/python3 '" + (refDir_ / "ref.py").string() + "' '" + kSuite.string() + "' '" +
                      refDir_.string() + "'";
    refsMade_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() { fs::remove_all(refDir_); }

  // The reference images available for a file (zero, one or two).
  static std::vector<Rgb> References(const std::string& sub, const std::string& name) {
    std::vector<Rgb> refs;
    for (const char* tool : {".pil.ppm", ".im.ppm"}) {
      Rgb r;
      if (ReadCorpusPpm(refDir_ / (sub + "_" + name + tool), r)) refs.push_back(std::move(r));
    }
    return refs;
  }

  struct Loaded {
    bool aborted = false;
    std::string message;
    std::string warning;
    Rgb rgb;
  };
  static Loaded Load(const fs::path& path) {
    Loaded out;
    TPxFileStream f;
    EXPECT_TRUE(f.Open(path.string(), TPxFileStream::fmOpenRead)) << path;
    TPxBitmap buffer;
    TIOParams params;
    TProgressRec pr;
    pr.aborted = &out.aborted;
    pr.message = &out.message;
    pr.warning = &out.warning;
    ReadBmp(f, buffer, f.Size(), false, false, pr, params);
    if (!buffer.HasPixels()) return out;
    out.rgb.width = buffer.Width();
    out.rgb.height = buffer.Height();
    for (int y = 0; y < buffer.Height(); ++y) {
      const uint8_t* row = buffer.RowPointer(y);
      for (int x = 0; x < buffer.Width(); ++x) {
        if (buffer.PixelFormat() == px1bit) {
          uint8_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
          out.rgb.pixels.insert(out.rgb.pixels.end(), {v, v, v});
        } else {
          out.rgb.pixels.insert(out.rgb.pixels.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        }
      }
    }
    return out;
  }

  static bool Close(const uint8_t* ours, const uint8_t* ref, int tolerance) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(ours[c] - ref[c]) > tolerance) return false;
    return true;
  }
  static bool UndefinedHere(const uint8_t* ours, const uint8_t* ref, const Leeway& lw) {
    return lw.undefinedBlack && ours[0] == 0 && ours[1] == 0 && ours[2] == 0 &&
           (!lw.undefinedColour || std::equal(ref, ref + 3, lw.undefinedColour));
  }

  // Success when ours equals one of the references (within the leeway);
  // otherwise the first difference from each is reported.
  static ::testing::AssertionResult MatchesAny(const Rgb& ours, const std::vector<Rgb>& refs, Leeway lw = {}) {
    std::ostringstream why;
    for (const Rgb& r : refs) {
      if (r.width != ours.width || r.height != ours.height) {
        why << " size " << ours.width << "x" << ours.height << " vs " << r.width << "x" << r.height << ";";
        continue;
      }
      size_t px = 0, undefined = 0, n = static_cast<size_t>(r.width) * r.height;
      for (; px < n; ++px) {
        const uint8_t *o = &ours.pixels[3 * px], *f = &r.pixels[3 * px];
        if (Close(o, f, lw.tolerance)) continue;
        if (!UndefinedHere(o, f, lw)) break;
        ++undefined;
      }
      if (px == n && undefined <= n / lw.undefinedShare) return ::testing::AssertionSuccess();
      if (px == n) {
        why << " " << undefined << " of " << n << " pixels black where the reference has colour;";
        continue;
      }
      why << " pixel (" << px % r.width << "," << px / r.width << ") ours " << int(ours.pixels[3 * px]) << ","
          << int(ours.pixels[3 * px + 1]) << "," << int(ours.pixels[3 * px + 2]) << " ref " << int(r.pixels[3 * px])
          << "," << int(r.pixels[3 * px + 1]) << "," << int(r.pixels[3 * px + 2]) << ";";
    }
    return ::testing::AssertionFailure() << "differs from every reference:" << why.str();
  }

  // The references of a file, or of the good file holding the same picture
  // when one is named for it.
  static std::vector<Rgb> ReferencesFor(const std::string& sub, const std::string& name,
                                        const std::map<std::string, std::string>& samePicture) {
    auto it = samePicture.find(name);
    return it == samePicture.end() ? References(sub, name) : References("g", it->second);
  }

  static std::vector<std::string> Files(const std::string& sub) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(kSuite / sub)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static inline fs::path refDir_;
  static inline bool refsMade_ = false;
};

TEST_F(BmpSuite, GoodFilesMatchAnIndependentDecoder) {
  ASSERT_TRUE(refsMade_) << "reference decoders (python3-pil, imagemagick) did not run";
  std::vector<std::string> names = Files("g");
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::vector<Rgb> refs = References("g", name);
    ASSERT_FALSE(refs.empty()) << "no reference decoder reads " << name;
    Loaded got = Load(kSuite / "g" / name);
    EXPECT_FALSE(got.aborted) << got.message;
    EXPECT_TRUE(MatchesAny(got.rgb, refs));
  }
}

// Differences from the references that are explained, not faults.
const uint8_t kPurple[3] = {128, 0, 255};  // palette entry 0 of the suite's RLE files
const std::map<std::string, Leeway>& KnownDifferences() {
  static const std::map<std::string, Leeway> known = {
      // Pixels the RLE data skips or never reaches are black here; the
      // references paint them with palette entry 0 (the cut files are
      // compared with the complete picture, see SamePicture).
      {"pal4rletrns.bmp", {0, true, kPurple}},
      {"pal8rletrns.bmp", {0, true, kPurple}},
      {"pal4rlecut.bmp", {0, true, nullptr}},
      {"pal8rlecut.bmp", {0, true, nullptr}},
      // Palette indices past the 101 colours the file defines (most of the
      // picture) are black here.
      {"pal8badindex.bmp", {0, true, nullptr, 1}},
      // Channels of 1 to 5 bits are widened by repeating their bits (full
      // intensity stays 255); ImageMagick shifts the unusual ones (a 2-bit 3
      // gives 192). The tolerance is the gap of the narrowest channel.
      {"rgb16-231.bmp", {127}},
      {"rgb16-3103.bmp", {127}},
      {"rgba16-1924.bmp", {127}},
      {"rgba16-4444.bmp", {15}},
      {"rgba16-5551.bmp", {7}},
      {"rgba32-61754.bmp", {15}},
      // Channels wider than 8 bits keep their top 8 bits; ImageMagick rounds
      // them through its 16-bit samples.
      {"rgb32-111110.bmp", {4}},
      {"rgb32-7187.bmp", {4}},
      {"rgba32-1010102.bmp", {4}},
      {"rgba32-81284.bmp", {4}},
  };
  return known;
}

Leeway LeewayFor(const std::string& name) {
  auto it = KnownDifferences().find(name);
  return it == KnownDifferences().end() ? Leeway{} : it->second;
}

// Files compared with the good file holding the same picture: no reference
// decoder reads them, or the ones that do are wrong about them (Pillow's
// RLE decoder misplaces rows after an early end-of-bitmap).
const std::map<std::string, std::string>& SamePicture() {
  static const std::map<std::string, std::string> same = {
      {"pal8oversizepal.bmp", "pal8.bmp"},  // 300 palette entries: the first 256 are read
      {"badpalettesize.bmp", "pal8.bmp"},   // absurd colours-used field: 256 entries are read
      {"pal4rlecut.bmp", "pal4rle.bmp"},
      {"pal8rlecut.bmp", "pal8rle.bmp"},
  };
  return same;
}

// What each questionable and bad file must do: load like a reference decoder
// (or the good file of the same picture) within the known leeway, or end
// with the abort flag and a message containing the text given, or load what
// the damaged data holds with a warning containing the text given. A file
// whose outcome changes fails the test, and so does a file missing from the
// table.
struct Expected {
  const char* abortMessage = nullptr;  // null: loads
  const char* warningMessage = nullptr;  // null: loads without a warning and matches
};
constexpr Expected kMatches{};
constexpr Expected Aborts(const char* message) { return Expected{message}; }
constexpr Expected Warns(const char* message) { return Expected{nullptr, message}; }

const std::map<std::string, Expected>& ExpectedOutcomes() {
  static const std::map<std::string, Expected> outcomes = {
      // Questionable files.
      {"q/pal1huffmsb.bmp", Aborts("1 bits per pixel with compression 3 are not supported")},  // Huffman 1D
      {"q/pal1p1.bmp", kMatches},
      {"q/pal2.bmp", Aborts("2 bits per pixel with compression 0 are not supported")},
      {"q/pal2color.bmp", Aborts("2 bits per pixel with compression 0 are not supported")},
      {"q/pal4rlecut.bmp", kMatches},
      {"q/pal4rletrns.bmp", kMatches},
      {"q/pal8offs.bmp", kMatches},
      {"q/pal8os2-hs.bmp", kMatches},
      {"q/pal8os2-sz.bmp", kMatches},
      {"q/pal8os2sp.bmp", kMatches},
      {"q/pal8os2v2-16.bmp", kMatches},
      {"q/pal8os2v2-40sz.bmp", kMatches},
      {"q/pal8os2v2-sz.bmp", kMatches},
      {"q/pal8os2v2.bmp", kMatches},
      {"q/pal8oversizepal.bmp", kMatches},
      {"q/pal8rlecut.bmp", kMatches},
      {"q/pal8rletrns.bmp", kMatches},
      {"q/rgb16-231.bmp", kMatches},
      {"q/rgb16-3103.bmp", kMatches},
      {"q/rgb16faketrns.bmp", kMatches},
      {"q/rgb24jpeg.bmp", Aborts("compression 4 are not supported")},  // embedded JPEG
      {"q/rgb24largepal.bmp", kMatches},
      {"q/rgb24lprof.bmp", kMatches},
      {"q/rgb24png.bmp", Aborts("compression 5 are not supported")},  // embedded PNG
      {"q/rgb24prof.bmp", kMatches},
      {"q/rgb24prof2.bmp", kMatches},
      {"q/rgb24rle24.bmp", Aborts("24 bits per pixel with compression 4 are not supported")},
      {"q/rgb32-111110.bmp", kMatches},
      {"q/rgb32-7187.bmp", kMatches},
      {"q/rgb32-xbgr.bmp", kMatches},
      {"q/rgb32fakealpha.bmp", kMatches},
      {"q/rgb32h52.bmp", kMatches},
      {"q/rgba16-1924.bmp", kMatches},
      {"q/rgba16-4444.bmp", kMatches},
      {"q/rgba16-5551.bmp", kMatches},
      {"q/rgba32-1.bmp", kMatches},
      {"q/rgba32-1010102.bmp", kMatches},
      {"q/rgba32-2.bmp", kMatches},
      {"q/rgba32-61754.bmp", kMatches},
      {"q/rgba32-81284.bmp", kMatches},
      {"q/rgba32abf.bmp", Aborts("32 bits per pixel with compression 6 are not supported")},
      {"q/rgba32h56.bmp", kMatches},
      {"q/rgba64.bmp", Aborts("64 bits per pixel with compression 0 are not supported")},
      // Bad files: those that load hold all their data.
      {"b/badbitcount.bmp", Aborts("30000 bits per pixel")},
      {"b/badbitssize.bmp", kMatches},
      {"b/baddens1.bmp", kMatches},
      {"b/baddens2.bmp", kMatches},
      {"b/badfilesize.bmp", kMatches},
      {"b/badheadersize.bmp", kMatches},
      {"b/badpalettesize.bmp", kMatches},
      {"b/badplanes.bmp", kMatches},
      {"b/badrle.bmp", Warns("run-length data points outside the image")},
      {"b/badrle4.bmp", Warns("run-length data points outside the image")},
      {"b/badrle4bis.bmp", Warns("run-length data points outside the image")},
      {"b/badrle4ter.bmp", Warns("run-length data points outside the image")},
      {"b/badrlebis.bmp", Warns("run-length data points outside the image")},
      {"b/badrleter.bmp", Warns("run-length data points outside the image")},
      {"b/badwidth.bmp", Aborts("width -127 is not supported")},
      {"b/pal8badindex.bmp", kMatches},
      {"b/reallybig.bmp", Aborts("more than the limit of")},
      {"b/rgb16-880.bmp", kMatches},
      {"b/rletopdown.bmp", kMatches},
      {"b/shortfile.bmp", Warns("ends before its image is complete")},
  };
  return outcomes;
}

void CheckFolderAgainstTable(const std::string& sub) {
  const std::vector<std::string> names = BmpSuite::Files(sub);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(sub + "/" + name);
    auto expected = ExpectedOutcomes().find(sub + "/" + name);
    if (expected == ExpectedOutcomes().end()) {
      ADD_FAILURE() << "no expected outcome for this file";
      continue;
    }
    BmpSuite::Loaded got = BmpSuite::Load(kSuite / sub / name);
    if (const char* message = expected->second.abortMessage) {
      EXPECT_TRUE(got.aborted) << "expected to end with: " << message;
      EXPECT_NE(got.message.find(message), std::string::npos) << got.message;
      continue;
    }
    EXPECT_FALSE(got.aborted) << got.message;
    if (const char* message = expected->second.warningMessage) {
      EXPECT_NE(got.warning.find(message), std::string::npos) << "warning: " << got.warning;
      EXPECT_EQ(got.rgb.pixels.size(), size_t{3} * got.rgb.width * got.rgb.height);
      EXPECT_GT(got.rgb.width * got.rgb.height, 0) << "the picture read is kept";
      continue;
    }
    EXPECT_EQ(got.warning, "");
    std::vector<Rgb> refs = BmpSuite::ReferencesFor(sub, name, SamePicture());
    ASSERT_FALSE(refs.empty()) << "loads, but there is no reference to compare with";
    EXPECT_TRUE(BmpSuite::MatchesAny(got.rgb, refs, LeewayFor(name)));
  }
}

TEST_F(BmpSuite, QuestionableFilesHaveTheirExpectedOutcome) {
  ASSERT_TRUE(refsMade_);
  CheckFolderAgainstTable("q");
}

TEST_F(BmpSuite, BadFilesHaveTheirExpectedOutcome) {
  ASSERT_TRUE(refsMade_);
  CheckFolderAgainstTable("b");
}

// The suite's agreement with the references, printed in one line: each
// file against the references the tests above compare it with (the good
// file of the same picture where one is named), counted as read by a
// reference only when one reads the file itself.
TEST_F(BmpSuite, AgreementOfTheWholeSuite) {
  ASSERT_TRUE(refsMade_);
  TCorpusAgreement agreement;
  for (const std::string sub : {"g", "q", "b"})
    for (const std::string& name : Files(sub)) {
      const Loaded got = Load(kSuite / sub / name);
      const int diff = got.aborted ? -1 : ClosestCorpusDifference(got.rgb, ReferencesFor(sub, name, SamePicture()));
      agreement.Count(!got.aborted, diff, !References(sub, name).empty(), sub + "/" + name);
    }
  agreement.Report("bmp");
}

}  // namespace
