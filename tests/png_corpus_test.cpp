// PngSuite files against independent decoders: Debian's Pillow and
// ImageMagick turn every file into 8-bit RGBA once per test run (16-bit
// samples cut to their high byte, like our reader), and every file our
// reader loads must give the same pixels and alpha as at least one of them.
// The suite's deliberately broken files must end with the abort flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "corpustest_util.h"
#include "formats/libs/pngcodec.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSuite = fs::path(PXM_CORPUS_DIR) / "png";

struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // red, green, blue, alpha, top row first
};

// "<width> <height>\n" and the RGBA bytes.
bool ReadRgba(const fs::path& path, Rgba& out) {
  std::ifstream f(path, std::ios::binary);
  f >> out.width >> out.height;
  f.get();
  if (!f || out.width <= 0 || out.height <= 0) return false;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  f.read(reinterpret_cast<char*>(out.pixels.data()), static_cast<std::streamsize>(out.pixels.size()));
  return static_cast<size_t>(f.gcount()) == out.pixels.size();
}

// Pillow: 16-bit grey ("I") is cut to its high byte by hand, since Pillow's
// own conversion clips it; its tRNS value is compared at 16 bits.
// ImageMagick: 16-bit RGBA, of which the high bytes are kept; the samples are
// declared sRGB so that files with a gamma of 1.0 are not converted from
// linear light.
const char* kReferenceScript = R"PY(
import os, subprocess, sys
from PIL import Image
src, dst = sys.argv[1], sys.argv[2]
def put(path, w, h, data):
    with open(path, "wb") as f:
        f.write(b"%d %d\n" % (w, h))
        f.write(bytes(data))
for name in sorted(os.listdir(src)):
    if not name.endswith(".png"):
        continue
    path = os.path.join(src, name)
    base = os.path.join(dst, name)
    try:
        im = Image.open(path)
        im.load()
        if im.mode in ("I", "I;16", "I;16B"):
            t = im.info.get("transparency")
            out = bytearray()
            for v in im.getdata():
                g = (v >> 8) & 255
                out += bytes((g, g, g, 0 if t is not None and v == t else 255))
            put(base + ".pil", im.width, im.height, out)
        else:
            put(base + ".pil", im.width, im.height, im.convert("RGBA").tobytes())
    except Exception:
        pass
    done = subprocess.run(["/usr/bin/convert", path, "-set", "colorspace", "sRGB", "-depth", "16", "rgba:-"], capture_output=True)
    if done.returncode == 0:
        # ImageMagick's identify gives the size; the bytes are 16-bit big-endian.
        size = subprocess.run(["/usr/bin/identify", "-format", "%w %h", path + "[0]"], capture_output=True)
        w, h = (int(x) for x in size.stdout.split())
        raw = done.stdout
        if len(raw) == w * h * 8:
            put(base + ".im", w, h, raw[0::2])
)PY";

class PngSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    refDir_ = fs::temp_directory_path() / ("pxm-pngref-" + std::to_string(::getpid()));
    fs::create_directories(refDir_);
    std::ofstream(refDir_ / "ref.py") << kReferenceScript;
    const std::string cmd = "/usr/bin/python3 '" + (refDir_ / "ref.py").string() + "' '" + kSuite.string() + "' '" +
                            refDir_.string() + "'";
    refsMade_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() { fs::remove_all(refDir_); }

  static std::vector<Rgba> References(const std::string& name) {
    std::vector<Rgba> refs;
    for (const char* tool : {".pil", ".im"}) {
      Rgba r;
      if (ReadRgba(refDir_ / (name + tool), r)) refs.push_back(std::move(r));
    }
    return refs;
  }

  struct Loaded {
    bool aborted = false;
    std::string message;
    TIOParams params;
    TPixelFormat format = pxNone;
    bool maskFull = true;
    Rgba rgba;
  };
  static std::unique_ptr<Loaded> Load(const fs::path& path) {
    auto out = std::make_unique<Loaded>();
    TPxFileStream f;
    EXPECT_TRUE(f.Open(path.string(), TPxFileStream::fmOpenRead)) << path;
    TPxBitmap buffer;
    std::unique_ptr<TPxMask> mask;
    TProgressRec pr;
    pr.aborted = &out->aborted;
    pr.message = &out->message;
    LoadPngFromStream(f, buffer, out->params, false, mask, false, pr);
    if (!buffer.HasPixels()) return out;
    out->format = buffer.PixelFormat();
    out->maskFull = !mask || mask->IsFull;
    Rgba& o = out->rgba;
    o.width = buffer.Width();
    o.height = buffer.Height();
    for (int y = 0; y < o.height; ++y) {
      const uint8_t* row = buffer.RowPointer(y);
      for (int x = 0; x < o.width; ++x) {
        const uint8_t a = mask ? mask->MaskRow(y)[x] : 255;
        if (out->format == px1bit) {
          const uint8_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
          o.pixels.insert(o.pixels.end(), {v, v, v, a});
        } else {
          o.pixels.insert(o.pixels.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x], a});
        }
      }
    }
    return out;
  }

  static ::testing::AssertionResult MatchesAny(const Rgba& ours, const std::vector<Rgba>& refs) {
    std::ostringstream why;
    for (const Rgba& r : refs) {
      if (r.width != ours.width || r.height != ours.height) {
        why << " size " << ours.width << "x" << ours.height << " vs " << r.width << "x" << r.height << ";";
        continue;
      }
      auto diff = std::mismatch(ours.pixels.begin(), ours.pixels.end(), r.pixels.begin());
      if (diff.first == ours.pixels.end()) return ::testing::AssertionSuccess();
      const size_t px = static_cast<size_t>(diff.first - ours.pixels.begin()) / 4;
      why << " pixel (" << px % r.width << "," << px / r.width << ") ours";
      for (int c = 0; c < 4; ++c) why << " " << int(ours.pixels[4 * px + c]);
      why << " ref";
      for (int c = 0; c < 4; ++c) why << " " << int(r.pixels[4 * px + c]);
      why << ";";
    }
    return ::testing::AssertionFailure() << "differs from every reference:" << why.str();
  }

  static inline fs::path refDir_;
  static inline bool refsMade_ = false;
};

enum class Outcome { MatchesReference, Aborted };

// The suite's broken files (names starting with x): each must be refused.
// Every other file of the folder must load like a reference decoder.
const std::map<std::string, std::string>& BrokenFiles() {
  static const std::map<std::string, std::string> broken = {
      {"xc1n0g08.png", "colour type 1"},
      {"xc9n2c08.png", "colour type 9"},
      {"xcrn0g04.png", "signature with a CR byte damaged"},
      {"xcsn0g01.png", "IDAT checksum wrong"},
      {"xd0n2c08.png", "bit depth 0"},
      {"xd3n2c08.png", "bit depth 3"},
      {"xd9n2c08.png", "bit depth 99"},
      {"xdtn0g01.png", "IDAT missing"},
      {"xhdn0g08.png", "IHDR checksum wrong"},
      {"xlfn0g04.png", "signature with an LF byte damaged"},
      {"xs1n0g01.png", "signature byte 1 wrong"},
      {"xs2n0g01.png", "signature byte 2 wrong"},
      {"xs4n0g01.png", "signature byte 4 wrong"},
      {"xs7n0g01.png", "signature byte 7 wrong"},
  };
  return broken;
}

Outcome Expected(const std::string& name) {
  return BrokenFiles().count(name) ? Outcome::Aborted : Outcome::MatchesReference;
}

std::vector<std::string> SuiteFiles() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kSuite))
    if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(PngSuite, EveryFileHasItsExpectedOutcome) {
  ASSERT_TRUE(refsMade_) << "reference decoders (python3-pil, imagemagick) did not run";
  const std::vector<std::string> names = SuiteFiles();
  ASSERT_GE(names.size(), 170u);
  for (const auto& [name, why] : BrokenFiles())
    EXPECT_TRUE(std::count(names.begin(), names.end(), name)) << name << " is missing from the corpus";
  TCorpusAgreement agreement;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto got = Load(kSuite / name);
    const std::vector<Rgba> refs = References(name);
    const ::testing::AssertionResult matches =
        got->aborted ? ::testing::AssertionFailure() : MatchesAny(got->rgba, refs);
    agreement.CountAgreeing(!got->aborted, !refs.empty(), bool(matches), name);
    if (Expected(name) == Outcome::Aborted) {
      EXPECT_TRUE(got->aborted) << "should be refused: " << BrokenFiles().at(name);
      if (got->aborted) {
        EXPECT_FALSE(got->message.empty());
      }
      continue;
    }
    EXPECT_FALSE(got->aborted) << got->message;
    ASSERT_FALSE(refs.empty()) << "no reference decoder reads " << name;
    EXPECT_TRUE(matches);
  }
  // Refused though a reference reads it: xcsn0g01.png, whose IDAT
  // checksum is wrong, which Pillow reads without checking it.
  agreement.Report("png", false);
}

// The suite's names state interlace, colour type and bit depth
// ("basi3p04": interlaced, palette, 4 bits); the parameters must agree, and
// the buffer is 1-bit exactly for black-and-white 1-bit files.
TEST_F(PngSuite, ParametersFollowTheHeader) {
  const std::regex pattern("^[a-wyz0-9][a-z0-9]{2}([in])([02346])[a-z](\\d\\d)\\.png$");
  int checked = 0;
  for (const std::string& name : SuiteFiles()) {
    std::smatch m;
    if (!std::regex_match(name, m, pattern)) continue;
    SCOPED_TRACE(name);
    auto got = Load(kSuite / name);
    ASSERT_FALSE(got->aborted) << got->message;
    const int type = std::stoi(m[2]);
    const int samples[] = {1, 0, 3, 1, 2, 0, 4};
    EXPECT_EQ(got->params.PngInterlaced, m[1] == "i");
    EXPECT_EQ(got->params.SampleBits, std::stoi(m[3]));
    EXPECT_EQ(got->params.SampleCount, samples[type]);
    EXPECT_EQ(got->params.ImageWidth, got->rgba.width);
    if (type == 3) {
      EXPECT_GT(got->params.ColorMapCount, 0);
    }
    const bool oneBitGrey = type == 0 && std::stoi(m[3]) == 1;
    if (oneBitGrey) {
      EXPECT_EQ(got->format, px1bit);
    } else if (type != 3 || std::stoi(m[3]) > 1) {
      EXPECT_EQ(got->format, px24bgr);
    }
    ++checked;
  }
  EXPECT_GT(checked, 150);
}

// Interlaced files give the same pixels and alpha as their non-interlaced
// twins of the basic set.
TEST_F(PngSuite, InterlacedFilesEqualTheirTwins) {
  int pairs = 0;
  for (const std::string& name : SuiteFiles()) {
    if (name.rfind("basi", 0) != 0) continue;
    SCOPED_TRACE(name);
    const std::string twin = "basn" + name.substr(4);
    auto a = Load(kSuite / name);
    auto b = Load(kSuite / twin);
    ASSERT_FALSE(a->aborted || b->aborted);
    EXPECT_EQ(a->rgba.pixels, b->rgba.pixels);
    EXPECT_EQ(a->maskFull, b->maskFull);
    ++pairs;
  }
  EXPECT_EQ(pairs, 15);
}

}  // namespace
