// The TIFF corpus against independent decoders: Debian's Pillow and
// libtiff's own tiff2rgba turn every file's first page into a PPM once per
// test run (ImageMagick the pages tiff2rgba does not read, and the test's
// script reads uncompressed integer samples itself), and each file must
// either load with the pixels of at least one of them or end with the
// abort flag and the message its table entry gives.
// Layouts the engine's own reader does not decode are read through libtiff.
// A table of how many files of each compression load and equal a
// reference is printed, and the corpus's agreement in one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/tiff/tiffcodec.h"
#include "corpustest_util.h"

namespace fs = std::filesystem;

namespace {

// The root that file names are taken relative to. The same relative paths serve as keys of the
// outcome table, as arguments of References and RawReading, and, flattened by Key, as the stems of
// the reference pictures, so moving a file to another subfolder means changing its table entry
// too. PXM_CORPUS_DIR has to be a string literal or something else a path can be built from.
const fs::path kCorpus = fs::path(PXM_CORPUS_DIR) / "tiff";

using Rgb = TCorpusRgb;

// <key>.pil.ppm from Pillow and <key>.lt.ppm from tiff2rgba (its RGBA TIFF
// read back by Pillow), for every file the decoder reads, and <key>.im.ppm
// from ImageMagick for files tiff2rgba does not read (odd bit depths, wide
// integers, floating point); the key is the path below the corpus folder with
// '/' turned into '_'. <key>.raw.ppm is the script's own reading of
// uncompressed integer strips (1 to 32 bits, grey or RGB, chunky or planar),
// each sample scaled as the engine scales it: through 16 bits over its
// whole range (signed ones from the most negative value up, as ImageMagick
// shows them); WhiteIsZero inverted.
const char* kReferenceScript = R"PY(
import os, struct, subprocess, sys
from PIL import Image
def raw_reading(path, out):
    # Uncompressed integer strips of a classic TIFF's first page, scaled to
    # 8 bits as the engine scales samples; anything else is left alone.
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] not in (b"II*\0", b"MM\0*"):
        return
    e = "<" if data[:2] == b"II" else ">"
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 6: 1, 8: 2, 9: 4, 16: 8}
    codes = {1: "B", 2: "B", 3: "H", 4: "I", 6: "b", 8: "h", 9: "i", 16: "Q"}
    (ifd,) = struct.unpack(e + "I", data[4:8])
    (n,) = struct.unpack(e + "H", data[ifd:ifd + 2])
    tags = {}
    for i in range(n):
        tag, typ, count, value = struct.unpack(e + "HHI4s", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if typ not in sizes:
            continue
        size = sizes[typ] * count
        raw = value[:size] if size <= 4 else data[struct.unpack(e + "I", value)[0]:][:size]
        tags[tag] = list(struct.unpack(e + codes[typ] * count, raw))
    one = lambda tag, default: tags.get(tag, [default])[0]
    width, height = one(256, 0), one(257, 0)
    spp, photometric, planar = one(277, 1), one(262, -1), one(284, 1)
    bits = tags.get(258, [1] * spp)
    formats = tags.get(339, [1] * spp)
    channels = {0: 1, 1: 1, 2: 3}.get(photometric)
    extras = tags.get(338, [])
    if (one(259, 1) != 1 or channels is None or 273 not in tags or 322 in tags or one(274, 1) != 1
            or spp < channels or any(k in (1, 2) for k in extras)
            or len(set(bits)) != 1 or len(set(formats)) != 1 or formats[0] not in (1, 2)
            or not 1 <= bits[0] <= 32 or width <= 0 or height <= 0):
        return
    bits, signed = bits[0], formats[0] == 2
    reverse = one(266, 1) == 2
    per_strip = min(one(278, height), height)
    strips = (height + per_strip - 1) // per_strip
    offsets = tags[273]
    planes = spp if planar == 2 else 1
    per_pixel = 1 if planar == 2 else spp
    row_bytes = (width * per_pixel * bits + 7) // 8
    maxval = (1 << bits) - 1

    def to8(v):
        # The engine scales through 16 bits over the sample's whole range;
        # a signed sample ranks from its most negative value up.
        if signed:
            v ^= 1 << (bits - 1)
        v16 = (v * 65535 + maxval // 2) // maxval
        return (v16 * 255 + 32767) // 65535

    def samples(row):
        if reverse:
            row = bytes(int("{:08b}".format(b)[::-1], 2) for b in row)
        if bits in (8, 16, 24, 32):
            step = bits // 8
            order = "little" if e == "<" else "big"
            return [int.from_bytes(row[i:i + step], order) for i in range(0, len(row) - step + 1, step)]
        text = "".join("{:08b}".format(b) for b in row)
        return [int(text[i:i + bits], 2) for i in range(0, width * per_pixel * bits, bits)]

    values = [[None] * height for _ in range(channels)]
    for p in range(planes):
        for y in range(height):
            s = y // per_strip
            if p * strips + s >= len(offsets):
                return
            start = offsets[p * strips + s] + (y - s * per_strip) * row_bytes
            row = data[start:start + row_bytes]
            if len(row) < row_bytes:
                return
            got = samples(row)
            for c in range(channels):
                if planar == 2 and c != p:
                    continue
                first = 0 if planar == 2 else c
                values[c][y] = [to8(v) for v in got[first:width * per_pixel:per_pixel]]
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            if channels == 1:
                v = values[0][y][x]
                v = 255 - v if photometric == 0 else v
                pixels += bytes((v, v, v))
            else:
                pixels += bytes(values[c][y][x] for c in range(3))
    with open(out, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(pixels)

src, dst = sys.argv[1], sys.argv[2]
for root, dirs, files in os.walk(src):
    for name in sorted(files):
        if not name.lower().endswith((".tif", ".tiff")):
            continue
        path = os.path.join(root, name)
        base = os.path.join(dst, os.path.relpath(path, src).replace("/", "_"))
        try:
            im = Image.open(path)
            im.load()
            im.convert("RGB").save(base + ".pil.ppm", "PPM")
        except Exception:
            pass
        try:
            done = subprocess.run(["/usr/bin/tiff2rgba", "-c", "none", path, base + ".rgba.tif"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if done.returncode == 0:
                Image.open(base + ".rgba.tif").convert("RGB").save(base + ".lt.ppm", "PPM")
        except Exception:
            pass
        if os.path.exists(base + ".rgba.tif"):
            os.remove(base + ".rgba.tif")
        # ImageMagick for the files libtiff's RGBA interface does not read
        # (Pillow clips wide and floating-point samples unscaled), and for
        # signed samples, which that interface takes as unsigned.
        info = subprocess.run(["/usr/bin/tiffinfo", path], capture_output=True).stdout
        if not os.path.exists(base + ".lt.ppm") or b"Sample Format: signed integer" in info:
            subprocess.run(["convert", path + "[0]", "-depth", "8", "-colorspace", "sRGB", "-type", "TrueColor",
                            "ppm:" + base + ".im.ppm"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            raw_reading(path, base + ".raw.ppm")
        except Exception:
            pass
)PY";

// Has to build the same name as the script's relpath(...).replace("/", "_"), or the pictures the
// script wrote are not found and the file seems to have no references. For example
// libtiffpic/depth/flower-rgb-contig-08.tif becomes libtiffpic_depth_flower-rgb-contig-08.tif, to
// which the caller adds .pil.ppm and the like. The extension stays in the key, so a .tif and a
// .tiff of the same stem keep separate pictures.
std::string Key(const std::string& rel) {
  std::string k = rel;
  std::replace(k.begin(), k.end(), '/', '_');
  return k;
}

// Holds the reference pictures for the suite. GoogleTest makes a new fixture object per test, so
// the folder is kept in a static member and the helpers are static as well; they depend on
// SetUpTestSuite having run and only look up pictures already made.
class TiffCorpus : public ::testing::Test {
 public:
  // GoogleTest calls this once, before the suite's first test. The script goes through the whole
  // corpus and starts several child processes per file, which is why the work is not done in a
  // per-test SetUp. Whether it succeeded is not checked here; the test asks refs_->Made() first.
  static void SetUpTestSuite() { refs_ = std::make_unique<TReferenceFolder>("tiffref", kReferenceScript, kCorpus); }
  // Destroys the folder object when the suite ends instead of leaving it to the destruction of
  // statics at program exit. References and RawReading must not be called after this, since both
  // go through refs_.
  static void TearDownTestSuite() { refs_.reset(); }

  // Collects the pictures that exist for one file. A reader that refused the file left no picture,
  // and that one is skipped, so the result holds from zero to four entries and an empty one means
  // that no reader managed the file. The order is fixed by the suffix list, and the test takes the
  // size from refs[0], the first reader in that order that succeeded.
  static std::vector<Rgb> References(const std::string& rel) {
    std::vector<Rgb> refs;
    // These suffixes must stay the same as the ones the script saves under. A suffix missing here
    // would silently drop a reader from the comparison, because an absent picture is a normal case
    // and not an error.
    for (const char* tool : {".pil.ppm", ".lt.ppm", ".im.ppm", ".raw.ppm"}) {
      Rgb r;
      if (ReadCorpusPpm(refs_->Dir() / (Key(rel) + tool), r)) refs.push_back(std::move(r));
    }
    return refs;
  }

  // The script's own reading of the samples, when it reads the file.
  static bool RawReading(const std::string& rel, Rgb& out) {
    // The same picture is also among References, but the test needs it on its own because it must
    // match whatever the other readers say. Its scaling, traced: a 4-bit sample 5 gives (5 * 65535
    // + 7) / 15 = 21845 in 16 bits, then (21845 * 255 + 32767) / 65535 = 85. A signed 8-bit sample
    // has its top bit flipped first, so -128 gives 0 and 0 gives 128. The result is false when the
    // script left the file alone, as it does for tiles and compressed data.
    return ReadCorpusPpm(refs_->Dir() / (Key(rel) + ".raw.ppm"), out);
  }

  // Declared inline so that the static member is defined right here in the class. It is null
  // before SetUpTestSuite and after TearDownTestSuite.
  static inline std::unique_ptr<TReferenceFolder> refs_;
};

struct Loaded {
  // Starts as false and is handed to the loader by address, so a load that never touches the flag
  // counts as a success.
  bool aborted = false;
  std::string message;
  Rgb rgb;
  int compression = 0;  // the record's TiffCompression
};

// Runs one file through the engine's loader and gathers what the test judges: the flag, the
// message, the pixels and the compression. The function returns a value, so GoogleTest's ASSERT
// macros, which need a void function, cannot be used in it; a file that does not open is recorded
// as a failure and execution goes on.
Loaded Load(const fs::path& path) {
  Loaded out;
  TPxFileStream f;
  EXPECT_TRUE(f.Open(path.string(), TPxFileStream::fmOpenRead)) << path;
  TPxBitmap buffer;
  TIOParams params;
  TProgressRec pr;
  // The progress record gets the addresses of the fields in out, which is how the loader's abort
  // flag and message reach the caller. Because of that, out has to exist before the call and
  // outlive it.
  pr.aborted = &out.aborted;
  pr.message = &out.message;
  std::unique_ptr<TPxMask> mask;
  // Passed as a variable and not looked at afterwards. The references show the first page only, so
  // the number of pages plays no part in the comparison.
  int32_t pages = 0;
  LoadTiffFromStream(buffer, f, pages, false, false, true, mask, false, pr, params);
  // The pixels are taken even when the load was aborted. They mean something only while aborted is
  // false, so a caller has to look at the flag before trusting a comparison.
  out.rgb = CorpusRgbOf(buffer);
  out.compression = params.TiffCompression;
  return out;
}

// Success when ours equals one of the references within the tolerance.
::testing::AssertionResult MatchesAny(const Rgb& ours, const std::vector<Rgb>& refs, int tolerance) {
  // Gathers one reason per reference that fails. The text is used only when none matches; as soon
  // as one does, the reasons collected so far are dropped.
  std::ostringstream why;
  for (const Rgb& r : refs) {
    // The size must be compared before the pixels: the loop below uses one index for both buffers,
    // which would name different positions if the widths differed and could run past the end of
    // the smaller picture. A reference of another size is noted and the next one is tried.
    if (r.width != ours.width || r.height != ours.height) {
      why << " size " << ours.width << "x" << ours.height << " vs " << r.width << "x" << r.height << ";";
      continue;
    }
    // Declared outside the loop because its final value is the result: it stays at the first pixel
    // that differs, or reaches n when none does.
    size_t px = 0;
    // Widened before the multiplication, so that the product is computed in size_t and does not
    // overflow a narrower type on a large page.
    const size_t n = static_cast<size_t>(r.width) * r.height;
    for (; px < n; ++px) {
      bool close = true;
      // The tolerance applies to each channel by itself, not to the sum. With a tolerance of 1,
      // (128, 64, 0) matches (127, 65, 0), but (128, 64, 0) against (126, 64, 0) does not.
      for (int c = 0; c < 3; ++c) close = close && std::abs(ours.pixels[3 * px + c] - r.pixels[3 * px + c]) <= tolerance;
      if (!close) break;
    }
    // The first reference that matches throughout settles it, and later ones are not looked at.
    if (px == n) return ::testing::AssertionSuccess();
    // Only the first differing pixel of a reference is reported, with its position worked out from
    // the running index: in a picture 100 wide, index 250 is pixel (50,2). The casts to int make
    // the stream print numbers where an 8-bit type would come out as characters.
    why << " pixel (" << px % r.width << "," << px / r.width << ") ours " << int(ours.pixels[3 * px]) << ","
        << int(ours.pixels[3 * px + 1]) << "," << int(ours.pixels[3 * px + 2]) << " ref " << int(r.pixels[3 * px])
        << "," << int(r.pixels[3 * px + 1]) << "," << int(r.pixels[3 * px + 2]) << ";";
  }
  // With no references at all the loop does not run and this failure is returned with an empty
  // list of reasons. Callers that accept a file without references have to check for that
  // themselves.
  return ::testing::AssertionFailure() << "differs from every reference:" << why.str();
}

// What each file must do: load like a reference decoder within a
// tolerance, load where the references are known to be wrong (with the
// reason; the picture's size is still checked), or end with the abort flag
// and a message containing the text given. A file whose outcome changes
// fails the test, and so does a file missing from the table.
struct Expected {
  // The test looks at the pointers in a fixed order, abortMessage, then alone, then unlike, and
  // the first that is set decides how the file is judged. An entry should therefore set one of
  // them at most. The comparison with the raw reading comes before alone and unlike and holds for
  // those entries too.
  const char* abortMessage = nullptr;  // null: loads
  // Used only when the three pointers are null. It does not loosen the check against the raw
  // reading, which stays within 1.
  int tolerance = 0;                   // per channel
  const char* unlike = nullptr;        // why the references cannot be matched
  const char* alone = nullptr;         // loads, and no reference decoder reads it
};
// All defaults: the file must load and equal at least one reference exactly, with no difference in
// any channel.
constexpr Expected kMatches{};
constexpr Expected Aborts(const char* message) { return Expected{message}; }
// This and the helpers next to it fill Expected by position, so they rely on the order of its
// fields. A field added anywhere but at the end means changing them, or a value lands in the wrong
// place.
constexpr Expected Within(int tolerance) { return Expected{nullptr, tolerance}; }
// Only the pointer is stored, so the text must live as long as the table. String literals and
// kSignedTakenAsUnsigned do; the c_str() of a temporary string would not.
constexpr Expected Unlike(const char* why) { return Expected{nullptr, 0, why}; }
constexpr Expected Alone(const char* what) { return Expected{nullptr, 0, nullptr, what}; }

// Signed samples rank from their most negative value up (the uncompressed
// ones match the raw reading and ImageMagick). In tiles and Zstandard
// strips every reference takes them as unsigned or clips them: each
// pixel here is the reference's with the sign bit flipped.
constexpr const char* kSignedTakenAsUnsigned =
    "signed samples that tiff2rgba and ImageMagick take as unsigned and Pillow clips or refuses";

// The map is built on the first call and then kept, so each call returns the same object. The test
// depends on that when it compares an iterator from one call with end() from another. Keys are
// paths below the corpus folder, written with '/'. If a key is listed twice, std::map keeps the
// first entry and drops the second without a word.
const std::map<std::string, Expected>& ExpectedOutcomes() {
  // Tolerances: associated alpha is divided out with truncation here and
  // rounded by the references (strike, 1); pages with alpha read through
  // libtiff come out multiplied by their alpha and are divided back here
  // (minisblack-2c-8b-alpha, sample-rgba-deflate, 1); the engine's CIELab conversion
  // differs from Pillow's (lab 1, hopper.Lab up to 53 on saturated colours,
  // 2.5 on average); libtiff's own Lab conversion is further off still.
  // The old-style JPEG page smallliz goes through libjpeg's upsampling
  // differently from libtiff's own: up to 34 at sharp colour edges, 1.5
  // on average. Samples libtiff's RGBA interface does not take (odd
  // depths, wide integers, floating point, 16-bit CMYK) are scaled by the
  // engine and compared with ImageMagick's reading, within 1 for rounding,
  // and, when uncompressed, with the raw reading of the samples.
  static const std::map<std::string, Expected> outcomes = {
      {"image-tiff/tiled-jpeg-rgb-u8.tif", kMatches},
      {"image-tiff/tiled-jpeg-ycbcr.tif", kMatches},
      {"libtiff/ojpeg_chewey_subsamp21_multi_strip.tiff", kMatches},
      {"libtiff/ojpeg_single_strip_no_rowsperstrip.tiff", kMatches},
      {"libtiff/ojpeg_zackthecat_subsamp22_single_strip.tiff", kMatches},
      {"libtiff/quad-tile.jpg.tiff", kMatches},
      {"libtiffpic/quad-jpeg.tif", kMatches},
      {"libtiffpic/smallliz.tif", Within(34)},
      {"libtiffpic/zackthecat.tif", kMatches},
      {"pillow/tiff_strip_cmyk_jpeg.tif", kMatches},
      {"image-tiff/12bit.cropped.rgb.tiff", Within(1)},
      {"image-tiff/12bit.cropped.tiff", Within(1)},
      {"image-tiff/big_g4.tif", kMatches},
      {"image-tiff/bigtiff/BigTIFF.tif", kMatches},
      {"image-tiff/bigtiff/BigTIFFLong.tif", kMatches},
      {"image-tiff/bigtiff/BigTIFFMotorola.tif", kMatches},
      {"image-tiff/cmyk-3c-16b.tiff", Within(1)},
      {"image-tiff/cmyk-3c-32b-float.tiff", Within(1)},
      {"image-tiff/cmyk-3c-8b.tiff", kMatches},
      {"image-tiff/cmyk-4c-8b.tiff", kMatches},
      {"image-tiff/extra_bits_gray_8b.tiff", kMatches},
      {"image-tiff/extra_bits_rgb_8b.tiff", kMatches},
      {"image-tiff/fax4.tiff", kMatches},
      {"image-tiff/gradient-1c-32b-float.tiff", Within(1)},
      {"image-tiff/gradient-1c-32b.tiff", kMatches},
      {"image-tiff/gradient-1c-64b-float.tiff", Alone("64-bit samples: no reference decoder reads it")},
      {"image-tiff/gradient-1c-64b.tiff", Alone("64-bit samples: no reference decoder reads it")},
      {"image-tiff/gradient-3c-32b-float.tiff", Within(1)},
      {"image-tiff/gradient-3c-32b.tiff", Within(1)},
      {"image-tiff/gradient-3c-64b.tiff", Alone("64-bit samples: no reference decoder reads it")},
      {"image-tiff/hpredict-1c-12b.tiff", kMatches},
      {"image-tiff/imagemagick_group4.tiff", kMatches},
      {"image-tiff/int16.tif", kMatches},
      {"image-tiff/int16_rgb.tif", kMatches},
      {"image-tiff/int16_zstd.tif", Unlike(kSignedTakenAsUnsigned)},
      {"image-tiff/int8.tif", kMatches},
      {"image-tiff/int8_rgb.tif", kMatches},
      {"image-tiff/issue_69_lzw.tiff", kMatches},
      {"image-tiff/issue_69_packbits.tiff", kMatches},
      {"image-tiff/minisblack-1c-3b.tiff", Within(1)},
      {"image-tiff/minisblack-1c-5b.tiff", Within(1)},
      {"image-tiff/minisblack-1c-7b.tiff", Within(1)},
      {"image-tiff/minisblack-1c-i16b.tiff", kMatches},
      {"image-tiff/minisblack-1c-i8b.tiff", kMatches},
      {"image-tiff/miniswhite-1c-12b.tiff", kMatches},
      {"image-tiff/miniswhite-1c-3b.tiff", kMatches},
      {"image-tiff/miniswhite-1c-6b.tiff", kMatches},
      {"image-tiff/no_rows_per_strip.tiff", kMatches},
      {"image-tiff/planar-rgb-u8.tif", kMatches},
      {"image-tiff/predictor-3-gray-f32.tif", Within(1)},
      {"image-tiff/predictor-3-rgb-f32.tif", Within(1)},
      {"image-tiff/random-fp16-pred2.tiff", Alone("16-bit floating point: no reference decoder reads it")},
      {"image-tiff/random-fp16-pred3.tiff", Alone("16-bit floating point: no reference decoder reads it")},
      {"image-tiff/random-fp16.tiff", Alone("16-bit floating point: no reference decoder reads it")},
      {"image-tiff/seq/seq-1c-10b-6d739fa2.tiff", Within(1)},
      {"image-tiff/seq/seq-1c-10b-miniswhite-6d739fa2.tiff", kMatches},
      {"image-tiff/seq/seq-1c-12b-47c39b31.tiff", Within(1)},
      {"image-tiff/seq/seq-1c-12b-miniswhite-47c39b31.tiff", kMatches},
      {"image-tiff/seq/seq-1c-14b-e883657f.tiff", Within(1)},
      {"image-tiff/seq/seq-1c-14b-miniswhite-e883657f.tiff", kMatches},
      {"image-tiff/seq/seq-1c-16b-bigendian-68f373a0.tiff", kMatches},
      {"image-tiff/seq/seq-1c-16b-deflate-68f373a0.tiff", kMatches},
      {"image-tiff/seq/seq-1c-16b-lzw-68f373a0.tiff", kMatches},
      {"image-tiff/seq/seq-1c-16b-multistrip-68f373a0.tiff", kMatches},
      {"image-tiff/seq/seq-1c-16b-tiled-68f373a0.tiff", kMatches},
      {"image-tiff/seq/seq-1c-1b-71f6a21a.tiff", kMatches},
      {"image-tiff/seq/seq-1c-1b-fax3-71f6a21a.tiff", kMatches},
      {"image-tiff/seq/seq-1c-1b-fax3-fillbits-71f6a21a.tiff", kMatches},
      {"image-tiff/seq/seq-1c-1b-fax3-lsb-71f6a21a.tiff", kMatches},
      {"image-tiff/seq/seq-1c-1b-miniswhite-71f6a21a.tiff", kMatches},
      {"image-tiff/seq/seq-1c-24b-072a9dc9.tiff", kMatches},
      {"image-tiff/seq/seq-1c-24b-miniswhite-072a9dc9.tiff", kMatches},
      {"image-tiff/seq/seq-1c-2b-58b25f76.tiff", kMatches},
      {"image-tiff/seq/seq-1c-32f-390fe673.tiff", kMatches},
      {"image-tiff/seq/seq-1c-32f-deflate-fpredict-390fe673.tiff", kMatches},
      {"image-tiff/seq/seq-1c-3b-ef237c07.tiff", Within(1)},
      {"image-tiff/seq/seq-1c-3b-miniswhite-ef237c07.tiff", kMatches},
      {"image-tiff/seq/seq-1c-4b-fb92dcae.tiff", kMatches},
      {"image-tiff/seq/seq-1c-4b-miniswhite-fb92dcae.tiff", kMatches},
      {"image-tiff/seq/seq-1c-4b-palette-85108c5a.tiff", kMatches},
      {"image-tiff/seq/seq-1c-5b-73098d17.tiff", Within(1)},
      {"image-tiff/seq/seq-1c-5b-miniswhite-73098d17.tiff", kMatches},
      {"image-tiff/seq/seq-1c-64f-afa8560e.tiff", kMatches},
      {"image-tiff/seq/seq-1c-64f-deflate-fpredict-afa8560e.tiff", kMatches},
      {"image-tiff/seq/seq-1c-6b-miniswhite-79cafbb6.tiff", kMatches},
      {"image-tiff/seq/seq-1c-7b-9c61ba70.tiff", Within(1)},
      {"image-tiff/seq/seq-1c-7b-miniswhite-9c61ba70.tiff", kMatches},
      {"image-tiff/seq/seq-1c-8b-bigendian-20f3db0c.tiff", kMatches},
      {"image-tiff/seq/seq-1c-8b-bigtiff-20f3db0c.tiff", kMatches},
      {"image-tiff/seq/seq-1c-8b-deflate-20f3db0c.tiff", kMatches},
      {"image-tiff/seq/seq-1c-8b-lzw-20f3db0c.tiff", kMatches},
      {"image-tiff/seq/seq-1c-8b-lzw-hpredict-20f3db0c.tiff", kMatches},
      {"image-tiff/seq/seq-1c-8b-multipage-adeefdcc.tiff", kMatches},
      {"image-tiff/seq/seq-1c-8b-multistrip-20f3db0c.tiff", kMatches},
      {"image-tiff/seq/seq-1c-8b-packbits-20f3db0c.tiff", kMatches},
      {"image-tiff/seq/seq-1c-8b-palette-89b39bc3.tiff", kMatches},
      {"image-tiff/seq/seq-1c-8b-tiled-20f3db0c.tiff", kMatches},
      {"image-tiff/seq/seq-1c-8b-tiled-bigtiff-20f3db0c.tiff", kMatches},
      {"image-tiff/seq/seq-1c-8b-tiled-deflate-20f3db0c.tiff", kMatches},
      {"image-tiff/seq/seq-1c-8b-tiled-lzw-20f3db0c.tiff", kMatches},
      {"image-tiff/seq/seq-1c-i16-63af2488.tiff", kMatches},
      {"image-tiff/seq/seq-1c-i32-99fddec2.tiff", kMatches},
      {"image-tiff/seq/seq-1c-i8-f8446bbe.tiff", kMatches},
      {"image-tiff/seq/seq-3c-10b-contig-d08d5dc0.tiff", Within(1)},
      {"image-tiff/seq/seq-3c-10b-planar-c82e8ab6.tiff", Within(1)},
      {"image-tiff/seq/seq-3c-12b-contig-e6f40b4a.tiff", Within(1)},
      {"image-tiff/seq/seq-3c-12b-planar-e29e8e25.tiff", Within(1)},
      {"image-tiff/seq/seq-3c-14b-contig-f4dcc6cc.tiff", Within(1)},
      {"image-tiff/seq/seq-3c-14b-planar-4dde706b.tiff", Within(1)},
      {"image-tiff/seq/seq-3c-16b-bigtiff-1b40ca6e.tiff", kMatches},
      {"image-tiff/seq/seq-3c-24b-contig-27b9f8ce.tiff", kMatches},
      {"image-tiff/seq/seq-3c-24b-planar-6296c0c9.tiff", kMatches},
      {"image-tiff/seq/seq-3c-32f-9a471c2b.tiff", Within(1)},
      {"image-tiff/seq/seq-3c-5b-contig-09f197f4.tiff", Within(1)},
      {"image-tiff/seq/seq-3c-64f-9fff098a.tiff", Within(1)},
      {"image-tiff/seq/seq-3c-7b-contig-2e4f43c5.tiff", Within(1)},
      {"image-tiff/seq/seq-3c-8b-bigendian-8743c999.tiff", kMatches},
      {"image-tiff/seq/seq-3c-8b-lzw-8743c999.tiff", kMatches},
      {"image-tiff/seq/seq-3c-8b-multistrip-8743c999.tiff", kMatches},
      {"image-tiff/seq/seq-3c-8b-tiled-8743c999.tiff", kMatches},
      {"image-tiff/seq/seq-3c-i16-f7fcf423.tiff", kMatches},
      {"image-tiff/seq/seq-3c-i8-d7550ce4.tiff", kMatches},
      {"image-tiff/seq/seq-4c-16b-cmyk-c6e52592.tiff", Within(1)},
      {"image-tiff/seq/seq-4c-16b-rgba-5181991f.tiff", kMatches},
      {"image-tiff/seq/seq-4c-8b-cmyk-352ac1da.tiff", kMatches},
      {"image-tiff/seq/seq-4c-8b-rgba-50969cda.tiff", kMatches},
      {"image-tiff/seq/seq-4c-8b-rgba-unassoc-50969cda.tiff", kMatches},
      {"image-tiff/single-black-fp16.tiff", Alone("16-bit floating point: no reference decoder reads it")},
      {"image-tiff/tiled-cmyk-i8.tif", Unlike(kSignedTakenAsUnsigned)},
      {"image-tiff/tiled-gray-i1.tif", kMatches},
      {"image-tiff/tiled-oversize-gray-i8.tif", Unlike(kSignedTakenAsUnsigned)},
      {"image-tiff/tiled-rect-rgb-u8.tif", kMatches},
      {"image-tiff/tiled-rgb-u8.tif", kMatches},
      {"image-tiff/white-fp16-pred2.tiff", Alone("16-bit floating point: no reference decoder reads it")},
      {"image-tiff/white-fp16-pred3.tiff", Alone("16-bit floating point: no reference decoder reads it")},
      {"image-tiff/white-fp16.tiff", Alone("16-bit floating point: no reference decoder reads it")},
      {"libtiff/custom_dir_EXIF_GPS.tiff", kMatches},
      {"libtiff/deflate-last-strip-extra-data.tiff", kMatches},
      {"libtiff/logluv-3c-16b.tiff", kMatches},
      {"libtiff/lzw-single-strip.tiff", kMatches},
      {"libtiff/minisblack-1c-16b.tiff", kMatches},
      {"libtiff/minisblack-1c-8b.tiff", kMatches},
      {"libtiff/minisblack-2c-8b-alpha.tiff", Within(1)},
      {"libtiff/miniswhite-1c-1b.tiff", kMatches},
      {"libtiff/palette-1c-1b.tiff", kMatches},
      {"libtiff/palette-1c-4b.tiff", kMatches},
      {"libtiff/palette-1c-8b.tiff", kMatches},
      {"libtiff/quad-lzw-compat.tiff", kMatches},
      {"libtiff/rgb-3c-16b.tiff", kMatches},
      {"libtiff/rgb-3c-8b.tiff", kMatches},
      {"libtiff/test_float64_predictor2_be_lzw.tif", kMatches},
      {"libtiff/test_float64_predictor2_le_lzw.tif", kMatches},
      {"libtiff/test_ifd_loop_subifd.tif", kMatches},
      {"libtiff/test_ifd_loop_to_first.tif", kMatches},
      {"libtiff/test_ifd_loop_to_self.tif", kMatches},
      {"libtiff/test_two_ifds.tif", kMatches},
      {"libtiff/testfax3_bug54_1dnoEOL.tif",
       Unlike("tiff2rgba meets a premature EOL at the start of every strip and leaves the whole page white; Pillow "
              "refuses the file; the engine decodes the page's text")},
      {"libtiff/testfax3_bug_513.tiff",
       Unlike("tiff2rgba stops at a buffer overflow in the first row and leaves the page white; Pillow refuses the "
              "file; the engine decodes both rows, runs of one pixel alternating black and white")},
      {"libtiff/testfax4.tiff", kMatches},
      {"libtiff/tiff_with_subifd_chain.tif", kMatches},
      {"libtiff/webp_lossless_rgba_alpha_fully_opaque.tif", kMatches},
      {"libtiffpic/caspian.tif", kMatches},
      {"libtiffpic/cramps-tile.tif", kMatches},
      {"libtiffpic/cramps.tif", kMatches},
      {"libtiffpic/depth/flower-minisblack-02.tif", kMatches},
      {"libtiffpic/depth/flower-minisblack-04.tif", kMatches},
      {"libtiffpic/depth/flower-minisblack-06.tif", Within(1)},
      {"libtiffpic/depth/flower-minisblack-08.tif", kMatches},
      {"libtiffpic/depth/flower-minisblack-10.tif", Within(1)},
      {"libtiffpic/depth/flower-minisblack-12.tif", Within(1)},
      {"libtiffpic/depth/flower-minisblack-14.tif", Within(1)},
      {"libtiffpic/depth/flower-minisblack-16.tif", kMatches},
      {"libtiffpic/depth/flower-minisblack-24.tif", kMatches},
      {"libtiffpic/depth/flower-minisblack-32.tif", Within(1)},
      {"libtiffpic/depth/flower-palette-02.tif", kMatches},
      {"libtiffpic/depth/flower-palette-04.tif", kMatches},
      {"libtiffpic/depth/flower-palette-08.tif", kMatches},
      {"libtiffpic/depth/flower-palette-16.tif", Within(1)},
      {"libtiffpic/depth/flower-rgb-contig-02.tif", kMatches},
      {"libtiffpic/depth/flower-rgb-contig-04.tif", kMatches},
      {"libtiffpic/depth/flower-rgb-contig-08.tif", kMatches},
      {"libtiffpic/depth/flower-rgb-contig-10.tif", Within(1)},
      {"libtiffpic/depth/flower-rgb-contig-12.tif", Within(1)},
      {"libtiffpic/depth/flower-rgb-contig-14.tif", Within(1)},
      {"libtiffpic/depth/flower-rgb-contig-16.tif", kMatches},
      {"libtiffpic/depth/flower-rgb-contig-24.tif", kMatches},
      {"libtiffpic/depth/flower-rgb-contig-32.tif", Within(1)},
      {"libtiffpic/depth/flower-rgb-planar-02.tif", kMatches},
      {"libtiffpic/depth/flower-rgb-planar-04.tif", kMatches},
      {"libtiffpic/depth/flower-rgb-planar-08.tif", kMatches},
      {"libtiffpic/depth/flower-rgb-planar-10.tif", Within(1)},
      {"libtiffpic/depth/flower-rgb-planar-12.tif", Within(1)},
      {"libtiffpic/depth/flower-rgb-planar-14.tif", Within(1)},
      {"libtiffpic/depth/flower-rgb-planar-16.tif", kMatches},
      {"libtiffpic/depth/flower-rgb-planar-24.tif", kMatches},
      {"libtiffpic/depth/flower-rgb-planar-32.tif", Within(1)},
      {"libtiffpic/depth/flower-separated-contig-08.tif", kMatches},
      {"libtiffpic/depth/flower-separated-contig-16.tif", Within(1)},
      {"libtiffpic/depth/flower-separated-planar-08.tif", kMatches},
      {"libtiffpic/depth/flower-separated-planar-16.tif", Within(1)},
      {"libtiffpic/dscf0013.tif", kMatches},
      {"libtiffpic/fax2d.tif", kMatches},
      {"libtiffpic/g3test.tif", kMatches},
      {"libtiffpic/jello.tif", kMatches},
      {"libtiffpic/jim___ah.tif", kMatches},
      {"libtiffpic/jim___cg.tif", kMatches},
      {"libtiffpic/jim___dg.tif", kMatches},
      {"libtiffpic/jim___gg.tif", kMatches},
      {"libtiffpic/ladoga.tif", kMatches},
      {"libtiffpic/off_l16.tif", kMatches},
      {"libtiffpic/off_luv24.tif", kMatches},
      {"libtiffpic/off_luv32.tif", kMatches},
      {"libtiffpic/oxford.tif", kMatches},
      {"libtiffpic/pc260001.tif", kMatches},
      {"libtiffpic/quad-lzw.tif", kMatches},
      {"libtiffpic/quad-tile.tif", kMatches},
      {"libtiffpic/strike.tif", Within(1)},
      {"libtiffpic/text.tif",
       Unlike("ThunderScan, last strip short: the engine reads libtiff's RGBA interface a strip at a time and equals "
              "tiff2rgba -b; tiff2rgba's whole-page reading differs in 2958 scattered pixels from the second strip "
              "on; Pillow refuses the file")},
      {"libtiffpic/ycbcr-cat.tif", kMatches},
      {"pillow/g4-fillorder-test.tif", kMatches},
      {"pillow/hopper.Lab.tif", Within(53)},
      {"pillow/lab.tif", Within(1)},
      {"pillow/multipage.tiff", kMatches},
      {"pillow/tiff_16bit_RGB.tiff", kMatches},
      {"zigimg/big-endian/sample-pal8-raw.tiff", kMatches},
      {"zigimg/big-endian/sample-rgb24-raw.tiff", kMatches},
      {"zigimg/big-endian/sample-rgb24-single-strip.tiff", kMatches},
      {"zigimg/ccitt_rle.tiff", kMatches},
      {"zigimg/sample-grayscale8-deflate.tiff", kMatches},
      {"zigimg/sample-grayscale8-lzw.tiff", kMatches},
      {"zigimg/sample-grayscale8-packbits.tiff", kMatches},
      {"zigimg/sample-grayscale8-raw.tiff", kMatches},
      {"zigimg/sample-monob-deflate.tiff", kMatches},
      {"zigimg/sample-monob-lzw.tiff", kMatches},
      {"zigimg/sample-monob-packbits.tiff", kMatches},
      {"zigimg/sample-monob-raw.tiff", kMatches},
      {"zigimg/sample-pal8-deflate.tiff", kMatches},
      {"zigimg/sample-pal8-lzw.tiff", kMatches},
      {"zigimg/sample-pal8-packbits.tiff", kMatches},
      {"zigimg/sample-pal8-raw.tiff", kMatches},
      {"zigimg/sample-rgb24-deflate.tiff", kMatches},
      {"zigimg/sample-rgb24-lzw.tiff", kMatches},
      {"zigimg/sample-rgb24-packbits.tiff", kMatches},
      {"zigimg/sample-rgb24-raw.tiff", kMatches},
      {"zigimg/sample-rgba-deflate.tiff", Within(1)},
      {"zigimg/sample-rgba-lzw.tiff", kMatches},
      {"zigimg/sample-rgba-packbits.tiff", kMatches},
      {"zigimg/sample-rgba-raw.tiff", kMatches},
  };
  return outcomes;
}

// Walks the files found on disk, not the table: each is loaded, counted for the two summaries and
// then judged by its entry. Most checks are EXPECTs, so one bad file does not keep the others from
// being tested. The counting comes before the judging, so a file that leaves the loop body early
// through continue is still in the totals.
TEST_F(TiffCorpus, EveryFileHasItsExpectedOutcome) {
  // Ends the test at once. Without the pictures nearly every file would fail for want of a
  // reference, which would bury the real cause.
  ASSERT_TRUE(refs_->Made()) << "reference decoders (python3-pil, libtiff-tools) did not run";
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
    // Only the last suffix counts, so quad-tile.jpg.tiff yields ".tiff" and is taken. The relative
    // path is then stored through generic_string, which uses '/' on every platform, as the table's
    // keys and Key expect.
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".tif" || ext == ".tiff"))
      files.push_back(fs::relative(e.path(), kCorpus).generic_string());
  }
  // A directory iterator gives no particular order. Sorting makes failures and summaries come out
  // in the same order on each run and machine.
  std::sort(files.begin(), files.end());
  // Guards against a corpus that is empty or only partly there: the loop below would have little
  // or nothing to check, and the test would pass without having tested much.
  ASSERT_GT(files.size(), 200u);
  // Per compression: files, those loaded, and those equal to a reference
  // (within 1 for rounding); and the agreement of the whole corpus. Both
  // printed after the run.
  struct Agreement {
    // For any one compression equal is at most loaded, and loaded at most files, since each is
    // raised only inside the condition of the one before.
    int files = 0, loaded = 0, equal = 0;
  };
  // Keyed by the printed name, so the table comes out in alphabetical order and not in the order
  // of the compression numbers.
  std::map<std::string, Agreement> agreement;
  TCorpusAgreement overall;
  for (const std::string& rel : files) {
    // Adds the file's path to each failure reported in this round of the loop, which is why the
    // messages below do not repeat it.
    SCOPED_TRACE(rel);
    const Loaded got = Load(kCorpus / rel);
    // Indexed by the record's TiffCompression, so the order must follow its values: 0 is "none", 5
    // is "LZW", 10 is "Deflate". A new value needs a name here and a higher limit in the check
    // below; until then it is counted under "?".
    static const char* const kNames[] = {"none", "CCITT RLE", "CCITT G3", "CCITT G3 2-D", "CCITT G4", "LZW",
                                         "old JPEG", "JPEG", "PackBits", "other (LogLuv, ...)", "Deflate"};
    // The first file of a compression creates its entry with zero counts. The range check has to
    // come before the array access, because the number comes from the load and may be outside 0 to
    // 10.
    Agreement& a = agreement[got.compression >= 0 && got.compression <= 10 ? kNames[got.compression] : "?"];
    ++a.files;
    const std::vector<Rgb> refs = References(rel);
    // An aborted load has no picture worth comparing, so it gets -1. A negative difference is
    // never counted as equal below.
    const int diff = got.aborted ? -1 : ClosestCorpusDifference(got.rgb, refs);
    if (!got.aborted) {
      ++a.loaded;
      // This count uses a fixed limit of 1 and not the entry's own tolerance. A file listed as
      // Within(34) can pass the test and still be missing from the equal column if its closest
      // difference is more than 1.
      if (diff >= 0 && diff <= 1) ++a.equal;
    }
    // Called before the table is consulted, so a file without an entry is part of the overall
    // agreement too. It is told separately whether there were references, since a negative
    // difference alone does not say if the load or the readers failed.
    overall.Count(!got.aborted, diff, !refs.empty(), rel);
    auto expected = ExpectedOutcomes().find(rel);
    if (expected == ExpectedOutcomes().end()) {
      // Worked out only for the wording of the failure below, with tolerance 0 so that it shows
      // whether kMatches would fit as the new entry.
      const ::testing::AssertionResult match = MatchesAny(got.rgb, refs, 0);
      // Gives what is needed to write the missing entry: the abort message, or whether the picture
      // matches exactly and, if not, where it first differs from each reference. The comparison is
      // left out when the load was aborted or there is nothing to compare with.
      ADD_FAILURE() << "no expected outcome; it " << (got.aborted ? "aborts with: " + got.message : "loads")
                    << (got.aborted || refs.empty() ? "" : match ? " and matches" : " and " + std::string(match.message()))
                    << " (" << refs.size() << " references)";
      continue;
    }
    // The entry's text has to occur somewhere in the message, so it can be just the telling part
    // of it. No pixels are compared for such a file, even if references exist.
    if (const char* message = expected->second.abortMessage) {
      EXPECT_TRUE(got.aborted) << "expected to end with: " << message;
      EXPECT_NE(got.message.find(message), std::string::npos) << got.message;
      continue;
    }
    // Not fatal, so an unexpected abort is followed by the comparisons below, and failures they
    // add for the same file are consequences of this one.
    EXPECT_FALSE(got.aborted) << got.message;
    // Uncompressed integer samples are read and scaled as the engine
    // does it by the script itself: whatever the other readers make of
    // them, the engine's pixels are those within 1.
    Rgb raw;
    // Done ahead of the alone and unlike cases so that neither can excuse a file whose samples the
    // script has read itself. When it did not read the file this step is simply skipped.
    const bool rawRead = RawReading(rel, raw);
    if (rawRead) {
      EXPECT_TRUE(MatchesAny(got.rgb, {raw}, 1)) << "against the raw reading of the samples";
    }
    if (expected->second.alone) {
      // The raw reading is one of the references, so an entry marked alone also states that the
      // script cannot read the file. Once any reader produces a picture this fails, and the entry
      // has to be replaced by a real comparison.
      EXPECT_TRUE(refs.empty()) << "a reference reads it now: " << expected->second.alone;
      continue;
    }
    // Has to be fatal because refs[0] is read below. An ASSERT returns from the whole test, so the
    // files after this one are not tried and the tables are not printed.
    ASSERT_FALSE(refs.empty()) << "loads, but there is no reference to compare with";
    // The reference's pixels are known to be of no use here but its size still is, so width and
    // height must be equal to those of the first reader that succeeded.
    if (expected->second.unlike) {
      EXPECT_EQ(got.rgb.width, refs[0].width);
      EXPECT_EQ(got.rgb.height, refs[0].height);
      // Fails when any reference becomes equal, so that an outdated reason does not stay in the
      // table. The tolerance is 0, so a picture that is off by 1 somewhere still counts as
      // different.
      EXPECT_FALSE(MatchesAny(got.rgb, refs, 0)) << "now matches: " << expected->second.unlike;
      continue;
    }
    // The ordinary case: one reader agreeing within the entry's tolerance is enough, even if the
    // others differ.
    EXPECT_TRUE(MatchesAny(got.rgb, refs, expected->second.tolerance));
  }
  // The column widths are those of the row format below, 30, 6, 7 and 22, so that the numbers line
  // up under their headings; a change to one needs the same change in the other.
  std::printf("%-30s %6s %7s %22s\n", "compression", "files", "loaded", "equal to a reference");
  for (const auto& [name, a] : agreement) std::printf("%-30s %6d %7d %22d\n", name.c_str(), a.files, a.loaded, a.equal);
  // A file some reference decoder reads is never refused here.
  overall.Report("tiff");
}

}  // namespace
