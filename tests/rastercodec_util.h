// Shared pieces of the PCX, Targa, PNM, icon and WBMP codec tests: a
// progress record with its outcome, pixel access whatever the buffer's
// format, byte builders, and decoding by Pillow or ImageMagick.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxdefs.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "corpustest_util.h"

// The abort flag and message of one codec call.
struct CodecOutcome {
  bool aborted = false;
  std::string message;
  std::string warning;
  TProgressRec pr;
  CodecOutcome() {
    pr.aborted = &aborted;
    pr.message = &message;
    pr.warning = &warning;
  }
};

// Red, green, blue of pixel (x, y) of a px1bit or px24bgr buffer.
struct Rgb3 {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb3&, const Rgb3&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgb3& c) {
  return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
inline Rgb3 RgbAt(TPxBitmap& b, int x, int y) {
  const uint8_t* row = b.RowPointer(y);
  if (b.PixelFormat() == px1bit) {
    const uint8_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    return {v, v, v};
  }
  return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
}
inline void SetPixel(TPxBitmap& b, int x, int y, Rgb3 c) {
  uint8_t* row = b.RowPointer(y);
  row[3 * x] = c.b;
  row[3 * x + 1] = c.g;
  row[3 * x + 2] = c.r;
}

inline void PutLe(std::vector<uint8_t>& v, uint64_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
inline uint32_t GetLe(const std::vector<uint8_t>& v, size_t at, int bytes) {
  uint32_t x = 0;
  for (int i = bytes - 1; i >= 0; --i) x = (x << 8) | v.at(at + i);
  return x;
}

// An image as an independent decoder gives it: red, green, blue, alpha.
struct RgbaImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Rgb3 At(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  uint8_t AlphaAt(int x, int y) const { return rgba[(static_cast<size_t>(y) * width + x) * 4 + 3]; }
};

// Decodes a file with Pillow ("pil") or ImageMagick ("im"); frame picks an
// image of a multi-image file (an icon's directory entry). False when the
// tool cannot read the file.
inline bool ReferenceDecode(const std::string& tool, const std::filesystem::path& file, RgbaImage& out, int frame = 0) {
  static const char* kScript = R"PY(
import subprocess, sys
tool, src, dst, frame = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
if tool == "pil":
    from PIL import Image
    im = Image.open(src)
    if hasattr(im, "ico"):
        im = im.ico.frame(frame)
    elif frame:
        im.seek(frame)
    im.load()
    im = im.convert("RGBA")
    w, h, data = im.width, im.height, im.tobytes()
else:
    spec = "%s[%d]" % (src, frame)
    size = subprocess.run(["/usr/bin/identify", "-format", "%w %h", spec], capture_output=True, check=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    data = subprocess.run(["/usr/bin/convert", spec, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
with open(dst, "wb") as f:
    f.write(b"%d %d\n" % (w, h) + data)
)PY";
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pxm-ref-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path script = dir / "decode.py", result = dir / "decoded.raw";
  if (!fs::exists(script)) std::ofstream(script) << kScript;
  fs::remove(result);
  const std::string cmd = "/usr/bin/python3 '" + script.string() + "' " + tool + " '" + file.string() + "' '" +
                          result.string() + "' " + std::to_string(frame) + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return false;
  std::ifstream f(result, std::ios::binary);
  f >> out.width >> out.height;
  f.get();
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  f.read(reinterpret_cast<char*>(out.rgba.data()), static_cast<std::streamsize>(out.rgba.size()));
  return f && out.width > 0;
}

// What one of our readers made of a file, as red, green, blue and alpha.
struct DecodedFile {
  bool aborted = false;
  std::string message;
  RgbaImage image;
  bool hasAlpha = false;  // the reader handed back a mask
};

inline void TakePixels(TPxBitmap& buffer, const TPxMask* mask, DecodedFile& out) {
  if (!buffer.HasPixels()) return;
  out.image.width = buffer.Width();
  out.image.height = buffer.Height();
  out.hasAlpha = mask != nullptr;
  out.image.rgba.clear();
  for (int y = 0; y < buffer.Height(); ++y)
    for (int x = 0; x < buffer.Width(); ++x) {
      const Rgb3 c = RgbAt(buffer, x, y);
      const uint8_t a = mask ? static_cast<uint8_t>(mask->GetMaskPixel(x, y)) : 255;
      out.image.rgba.insert(out.image.rgba.end(), {c.r, c.g, c.b, a});
    }
}

// Success when ours has the size of one of the references and, within the
// tolerance per channel, its colours wherever that reference is opaque and
// (when ours has a mask) its alpha everywhere. References without alpha
// count as opaque.
inline ::testing::AssertionResult MatchesAnyReference(const DecodedFile& ours, const std::vector<RgbaImage>& refs,
                                                      int tolerance = 0) {
  if (refs.empty()) return ::testing::AssertionFailure() << "no reference decoder read the file";
  std::ostringstream why;
  for (const RgbaImage& r : refs) {
    if (r.width != ours.image.width || r.height != ours.image.height) {
      why << " size " << ours.image.width << "x" << ours.image.height << " vs " << r.width << "x" << r.height << ";";
      continue;
    }
    bool same = true;
    for (int y = 0; y < r.height && same; ++y)
      for (int x = 0; x < r.width && same; ++x) {
        const uint8_t ra = r.AlphaAt(x, y), oa = ours.image.AlphaAt(x, y);
        const Rgb3 rc = r.At(x, y), oc = ours.image.At(x, y);
        const bool colourOk = ra < 255 || (std::abs(rc.r - oc.r) <= tolerance && std::abs(rc.g - oc.g) <= tolerance &&
                                           std::abs(rc.b - oc.b) <= tolerance);
        const bool alphaOk = !ours.hasAlpha || ra == oa;
        if (!colourOk || !alphaOk) {
          same = false;
          why << " at " << x << "," << y << " ours " << oc << "/" << int(oa) << " ref " << rc << "/" << int(ra) << ";";
        }
      }
    if (same) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << why.str();
}

// The largest difference to the closest reference of the same size, under
// the rules of MatchesAnyReference (colours where the reference is opaque,
// alpha when ours has a mask); -1 when no reference has that size.
inline int ClosestReferenceDifference(const DecodedFile& ours, const std::vector<RgbaImage>& refs) {
  int best = -1;
  for (const RgbaImage& r : refs) {
    if (r.width != ours.image.width || r.height != ours.image.height) continue;
    int worst = 0;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        const Rgb3 rc = r.At(x, y), oc = ours.image.At(x, y);
        if (r.AlphaAt(x, y) == 255)
          worst = std::max({worst, std::abs(rc.r - oc.r), std::abs(rc.g - oc.g), std::abs(rc.b - oc.b)});
        if (ours.hasAlpha) worst = std::max(worst, std::abs(r.AlphaAt(x, y) - ours.image.AlphaAt(x, y)));
      }
    if (best < 0 || worst < best) best = worst;
  }
  return best;
}

// The references of a corpus file: Pillow's and ImageMagick's decoding of
// the file itself and Pillow's of any companion file (a PNG of the same picture).
inline std::vector<RgbaImage> ReferencesOf(const std::filesystem::path& file, int frame = 0,
                                           const std::vector<std::filesystem::path>& companions = {}) {
  std::vector<RgbaImage> refs;
  RgbaImage r;
  if (ReferenceDecode("pil", file, r, frame)) refs.push_back(r);
  if (ReferenceDecode("im", file, r, frame)) refs.push_back(r);
  for (const auto& c : companions)
    if (std::filesystem::exists(c) && ReferenceDecode("pil", c, r)) refs.push_back(r);
  return refs;
}

// One corpus file and its expected outcome.
struct CorpusRow {
  const char* file;
  const char* abortsWith = nullptr;  // null: matches a reference
  const char* companion = nullptr;   // a PNG of the same picture, as one more reference
  int tolerance = 0;
  int frame = 0;  // the image of a multi-image file
  // Colours only, everywhere: for a file whose transparency the references
  // take from the wrong place (the row says why).
  bool coloursOnly = false;
};

// Checks what a reader made of the row's file against the row, and counts
// the file in the corpus's agreement.
inline void CheckCorpusRow(const std::filesystem::path& dir, const CorpusRow& r, const DecodedFile& ours,
                           TCorpusAgreement& agreement) {
  std::vector<std::filesystem::path> companions;
  if (r.companion) companions.push_back(dir / r.companion);
  std::vector<RgbaImage> refs = ReferencesOf(dir / r.file, r.frame, companions);
  DecodedFile compared = ours;
  if (r.coloursOnly) {
    compared.hasAlpha = false;
    for (RgbaImage& ref : refs)
      for (size_t i = 3; i < ref.rgba.size(); i += 4) ref.rgba[i] = 255;
  }
  const std::string name = r.frame ? std::string(r.file) + " #" + std::to_string(r.frame) : std::string(r.file);
  agreement.Count(!ours.aborted, ours.aborted ? -1 : ClosestReferenceDifference(compared, refs), !refs.empty(), name);
  if (r.abortsWith) {
    EXPECT_TRUE(ours.aborted) << r.file;
    EXPECT_NE(ours.message.find(r.abortsWith), std::string::npos) << r.file << ": " << ours.message;
    return;
  }
  ASSERT_FALSE(ours.aborted) << r.file << ": " << ours.message;
  EXPECT_TRUE(MatchesAnyReference(compared, refs, r.tolerance)) << r.file;
}

// Every file of the folder (below it) with one of the extensions is named
// by a row.
template <size_t N>
void ExpectEveryFileListed(const std::filesystem::path& dir, const CorpusRow (&rows)[N],
                           const std::vector<std::string>& extensions) {
  std::vector<std::string> listed;
  for (const CorpusRow& r : rows) listed.push_back(r.file);
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string ext = e.path().extension().string();
    if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
    const std::string name = std::filesystem::relative(e.path(), dir).string();
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name << " has no row";
  }
}

// Runs a reader, read(stream, buffer, params, mask, progress), on a file.
template <typename Read>
DecodedFile DecodeFile(const std::filesystem::path& path, Read read) {
  DecodedFile out;
  TPxFileStream f;
  if (!f.Open(path.string(), TPxFileStream::fmOpenRead)) {
    out.aborted = true;
    out.message = "cannot open " + path.string();
    return out;
  }
  TPxBitmap buffer;
  TIOParams params;
  std::unique_ptr<TPxMask> mask;
  CodecOutcome o;
  read(f, buffer, params, mask, o.pr);
  out.aborted = o.aborted;
  out.message = o.message;
  TakePixels(buffer, mask.get(), out);
  return out;
}

// The results of one read in a unit test.
struct LoadedImage {
  CodecOutcome outcome;
  TPxBitmap buffer;
  TIOParams params;
  std::unique_ptr<TPxMask> mask;
};

// A picture of the given number of colours (at most 64), in blocks.
inline void FillTestPicture(TPxBitmap& b, int w, int h, int colours) {
  b.AllocateImage(w, h, px24bgr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int k = (x / 4 + 3 * (y / 2)) % colours;
      SetPixel(b, x, y, {uint8_t(k * 4 * 3 % 256), uint8_t(250 - k * 3), uint8_t(k & 1 ? 0xC8 : 0x10)});
    }
}

// Writes the buffer into a scratch file with write(stream) and checks that
// each named decoder reads it with the pixels (and alpha, when given) of
// the buffer.
template <typename Write>
void ExpectReferencesRead(const std::string& name, TPxBitmap& buffer, const TPxMask* alpha,
                          const std::vector<std::string>& tools, Write write) {
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() / ("pxm-written-" + std::to_string(::getpid()) + "-" + name);
  {
    TPxFileStream s;
    ASSERT_TRUE(s.Open(file.string(), TPxFileStream::fmCreate));
    CodecOutcome o;
    write(s, o.pr);
    ASSERT_FALSE(o.aborted) << name << ": " << o.message;
    ASSERT_TRUE(s.Close());
  }
  DecodedFile expected;
  TakePixels(buffer, alpha, expected);
  for (const std::string& tool : tools) {
    RgbaImage r;
    EXPECT_TRUE(ReferenceDecode(tool, file, r)) << tool << " cannot read " << name;
    if (r.width) {
      EXPECT_TRUE(MatchesAnyReference(expected, {r})) << tool << " on " << name;
    }
  }
  fs::remove(file);
}
