// Real GIF files against independent decoders: Debian's Pillow and
// ImageMagick turn the first frame of every corpus GIF into RGBA once per
// test run, and the GIF test suite carries its own expected RGBA beside
// each file. Every file either loads with the pixels (and transparency) of
// at least one reference or ends with the abort flag and a message, as its
// entry in the table of expectations says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "corpustest_util.h"
#include "formats/raster/gifcodec.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = fs::path(PXM_CORPUS_DIR);

struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // red, green, blue, alpha; top row first
};

// "<width> <height>\n" then the pixels.
bool ReadRgba(const fs::path& path, Rgba& out) {
  std::ifstream f(path, std::ios::binary);
  f >> out.width >> out.height;
  f.get();
  if (!f || out.width <= 0 || out.height <= 0) return false;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  f.read(reinterpret_cast<char*>(out.pixels.data()), static_cast<std::streamsize>(out.pixels.size()));
  return static_cast<size_t>(f.gcount()) == out.pixels.size();
}

// Writes <key>.pil.rgba and <key>.im.rgba for the first frame of every
// GIF a reference decoder reads; the key is the path with '/' as '_'.
const char* kReferenceScript = R"PY(
import os, subprocess, sys
from PIL import Image
src, dst = sys.argv[1], sys.argv[2]
def put(path, w, h, data):
    with open(path, "wb") as f:
        f.write(b"%d %d\n" % (w, h))
        f.write(data)
for root, _, names in os.walk(src):
    for name in sorted(names):
        if not name.lower().endswith(".gif"):
            continue
        path = os.path.join(root, name)
        key = os.path.join(dst, os.path.relpath(path, src).replace("/", "_"))
        try:
            im = Image.open(path)
            im.seek(0)
            im.load()
            rgba = im.convert("RGBA")
            put(key + ".pil.rgba", rgba.width, rgba.height, rgba.tobytes())
        except Exception:
            pass
        done = subprocess.run(["/usr/bin/convert", path + "[0]", "-alpha", "set", "-depth", "8", "pam:-"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            continue
        head, _, body = done.stdout.partition(b"ENDHDR\n")
        fields = dict(l.split(b" ", 1) for l in head.split(b"\n")[1:] if b" " in l)
        w, h, depth = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
        if depth == 4 and len(body) >= w * h * 4:
            put(key + ".im.rgba", w, h, body[: w * h * 4])
)PY";

struct Loaded {
  bool aborted = false;
  std::string message;
  Rgba rgba;  // the frame, alpha from the mask
  int left = 0, top = 0, screenW = 0, screenH = 0;
};

Loaded Load(const fs::path& path) {
  Loaded out;
  TPxFileStream f;
  EXPECT_TRUE(f.Open(path.string(), TPxFileStream::fmOpenRead)) << path;
  TPxBitmap buffer;
  TIOParams params;
  TProgressRec pr;
  pr.aborted = &out.aborted;
  pr.message = &out.message;
  std::unique_ptr<TPxMask> mask;
  int32_t frames = 0;
  ReadGif(f, buffer, frames, false, mask, false, pr, params);
  out.left = params.GifFrameLeft;
  out.top = params.GifFrameTop;
  out.screenW = params.GifScreenWidth;
  out.screenH = params.GifScreenHeight;
  if (!buffer.HasPixels()) return out;
  out.rgba.width = buffer.Width();
  out.rgba.height = buffer.Height();
  for (int y = 0; y < buffer.Height(); ++y) {
    const uint8_t* row = buffer.RowPointer(y);
    for (int x = 0; x < buffer.Width(); ++x) {
      const uint8_t a = mask ? static_cast<uint8_t>(mask->GetMaskPixel(x, y)) : 255;
      if (buffer.PixelFormat() == px1bit) {
        const uint8_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        out.rgba.pixels.insert(out.rgba.pixels.end(), {v, v, v, a});
      } else {
        out.rgba.pixels.insert(out.rgba.pixels.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x], a});
      }
    }
  }
  return out;
}

// Ours against a reference of the frame's size, or of the screen's size
// (the frame then sits at its offset): opaque pixels have the reference's
// colour, transparent ones are transparent there.
std::string Compare(const Loaded& ours, const Rgba& ref) {
  const Rgba& o = ours.rgba;
  int dx = 0, dy = 0;
  if (ref.width != o.width || ref.height != o.height) {
    if (ref.width < ours.left + o.width || ref.height < ours.top + o.height)
      return "size " + std::to_string(o.width) + "x" + std::to_string(o.height) + " vs " +
             std::to_string(ref.width) + "x" + std::to_string(ref.height);
    dx = ours.left;
    dy = ours.top;
  }
  for (int y = 0; y < o.height; ++y)
    for (int x = 0; x < o.width; ++x) {
      const uint8_t* a = &o.pixels[(static_cast<size_t>(y) * o.width + x) * 4];
      const uint8_t* r = &ref.pixels[(static_cast<size_t>(y + dy) * ref.width + x + dx) * 4];
      const bool same = a[3] == 0 ? r[3] == 0 : r[3] == 255 && std::equal(a, a + 3, r);
      if (!same) {
        std::ostringstream why;
        why << "pixel (" << x << "," << y << ") ours " << int(a[0]) << "," << int(a[1]) << "," << int(a[2]) << ","
            << int(a[3]) << " ref " << int(r[0]) << "," << int(r[1]) << "," << int(r[2]) << "," << int(r[3]);
        return why.str();
      }
    }
  return {};
}

enum class Expect { Match, Abort };

// Files that end with Aborted rather than loading, and why. Every other
// file must match a reference.
const std::map<std::string, Expect>& Expectations() {
  static const std::map<std::string, Expect> table = {
      // A screen without any image descriptor: there is nothing to load.
      {"gif/gif-test-suite/zero-size.gif", Expect::Abort},
      {"gif/gif-test-suite/zero-width.gif", Expect::Abort},
      {"gif/gif-test-suite/zero-height.gif", Expect::Abort},
      {"gif/gif-test-suite/max-size.gif", Expect::Abort},
      {"gif/gif-test-suite/no-data.gif", Expect::Abort},
      // Frames of no pixels (one also ends inside its local table).
      {"gif/gif-test-suite/image-zero-width.gif", Expect::Abort},
      {"gif/gif-test-suite/image-zero-height.gif", Expect::Abort},
      {"gif/gif-test-suite/image-zero-size.gif", Expect::Abort},
      // A code beyond the table: the data is rejected.
      {"gif/gif-test-suite/invalid-code.gif", Expect::Abort},
      // Minimum code sizes outside 2 to 11 are refused: 12 and 1 (a
      // 12 would start the codes at 13 bits).
      {"gif/gif-test-suite/invalid-colors.gif", Expect::Abort},
      {"gif/image-gif/set_hsts.gif", Expect::Abort},
  };
  return table;
}

class GifCorpus : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    refDir_ = fs::temp_directory_path() / ("pxm-gifref-" + std::to_string(::getpid()));
    fs::create_directories(refDir_);
    std::ofstream(refDir_ / "ref.py") << kReferenceScript;
    const std::string cmd = "/usr/bin/python3 '" + (refDir_ / "ref.py").string() + "' '" + kCorpus.string() +
                            "' '" + refDir_.string() + "'";
    refsMade_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() { fs::remove_all(refDir_); }

  // Every GIF of the corpus, as a path below it.
  static std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (e.is_regular_file() && ext == ".gif") names.push_back(fs::relative(e.path(), kCorpus).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The references of a file: Pillow, ImageMagick, and the suite's own.
  static std::vector<std::pair<std::string, Rgba>> References(const std::string& name) {
    std::vector<std::pair<std::string, Rgba>> refs;
    std::string key = name;
    std::replace(key.begin(), key.end(), '/', '_');
    for (const char* tool : {".pil.rgba", ".im.rgba"}) {
      Rgba r;
      if (ReadRgba(refDir_ / (key + tool), r)) refs.emplace_back(tool, std::move(r));
    }
    Rgba suite;
    if (SuiteExpected(kCorpus / name, suite)) refs.emplace_back("suite", std::move(suite));
    return refs;
  }

  // The suite's .conf names the first frame's expected pixels and the
  // screen size.
  static bool SuiteExpected(const fs::path& gif, Rgba& out) {
    fs::path conf = gif;
    conf.replace_extension(".conf");
    std::ifstream f(conf);
    std::string line, pixels;
    bool inFrame0 = false;
    while (std::getline(f, line)) {
      if (line.rfind("[", 0) == 0) inFrame0 = line == "[frame0]";
      if (line.rfind("width = ", 0) == 0) out.width = std::atoi(line.c_str() + 8);
      if (line.rfind("height = ", 0) == 0) out.height = std::atoi(line.c_str() + 9);
      if (inFrame0 && line.rfind("pixels = ", 0) == 0) pixels = line.substr(9);
    }
    if (pixels.empty() || out.width <= 0 || out.height <= 0) return false;
    std::ifstream p(gif.parent_path() / pixels, std::ios::binary);
    out.pixels.assign(std::istreambuf_iterator<char>(p), {});
    return out.pixels.size() == static_cast<size_t>(out.width) * out.height * 4;
  }

  static inline fs::path refDir_;
  static inline bool refsMade_ = false;
};

TEST_F(GifCorpus, EveryFileMatchesAReferenceOrAbortsAsExpected) {
  ASSERT_TRUE(refsMade_) << "reference decoders (python3-pil, imagemagick) did not run";
  const std::vector<std::string> names = Files();
  ASSERT_GT(names.size(), 90u);
  std::string aborted;
  TCorpusAgreement agreement;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto it = Expectations().find(name);
    const Expect expect = it == Expectations().end() ? Expect::Match : it->second;
    const Loaded got = Load(kCorpus / name);
    const auto refs = References(name);
    if (got.aborted) {
      agreement.CountAgreeing(false, !refs.empty(), false, name);
      EXPECT_FALSE(got.message.empty());
      EXPECT_EQ(expect, Expect::Abort) << "aborted: " << got.message;
      aborted += " " + name + " (" + got.message + ")\n";
      continue;
    }
    EXPECT_EQ(expect, Expect::Match) << "loads, but should abort";
    std::string why;
    bool matched = false;
    for (const auto& [tool, ref] : refs) {
      const std::string diff = Compare(got, ref);
      if (diff.empty()) {
        matched = true;
        break;
      }
      why += " " + tool + ": " + diff + ";";
    }
    agreement.CountAgreeing(true, !refs.empty(), matched, name);
    ASSERT_FALSE(refs.empty()) << "loads, but there is no reference to compare with";
    EXPECT_TRUE(matched) << "differs from every reference:" << why;
  }
  std::cout << "files that end with Aborted:\n" << aborted;
  // Refused though a reference reads them: frames of no pixels and a
  // screen without an image, which only the suite's own pictures show (as
  // a blank screen), and the files whose minimum code size (12, 1) lies
  // outside 2 to 11, which Pillow reads (and ImageMagick the second).
  agreement.Report("gif", false);
}

}  // namespace
