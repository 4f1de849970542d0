// The JPEG corpus against an independent decode: libjpeg-turbo's own djpeg
// turns every file into RGB once per test run; CMYK and YCCK files, which
// djpeg cannot turn into RGB, are decoded to CMYK by Pillow and converted
// in the reference script by blue = Y x K / 255 (green from M, red from C)
// on the stored samples. Every file our reader loads must match within 1
// per channel; each file has its expected outcome in a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "corpustest_util.h"
#include "formats/libs/jpegcodec.h"

namespace fs = std::filesystem;

namespace {

// PXM_CORPUS_DIR comes from the build and must be a string literal. Names in the outcome table and
// in the tests are relative to this folder, so renaming a subfolder means editing those names too.
const fs::path kCorpus = fs::path(PXM_CORPUS_DIR) / "jpeg";

using Rgb = TCorpusRgb;

// One reference per file, named by its path with '/' turned into '_'.
const char* kReferenceScript = R"PY(
import os, subprocess, sys
from PIL import Image
src, dst = sys.argv[1], sys.argv[2]
for root, dirs, files in os.walk(src):
    for name in sorted(files):
        if not name.endswith(".jpg"):
            continue
        path = os.path.join(root, name)
        base = os.path.join(dst, os.path.relpath(path, src).replace("/", "_"))
        try:
            im = Image.open(path)
            cmyk = im.mode == "CMYK"
        except Exception:
            cmyk = False
        if not cmyk:
            subprocess.run(["/usr/bin/djpeg", "-rgb", "-ppm", "-outfile", base + ".ppm", path],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            continue
        try:
            im.load()
            inverted = "adobe" in im.info  # Pillow hands Adobe CMYK back inverted
            raw = im.tobytes()
            out = bytearray()
            for i in range(0, len(raw), 4):
                c, m, y, k = (255 - v if inverted else v for v in raw[i:i + 4])
                out += bytes((c * k // 255, m * k // 255, y * k // 255))
            with open(base + ".ppm", "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % im.size)
                f.write(out)
        except Exception:
            pass
)PY";

// A file that loads with warnings still counts as MatchesReference. Aborted asks for more than the
// flag: the reader must also have left a message.
enum class Outcome { MatchesReference, Aborted };

// Every file of the corpus with what the reader must do with it.
const std::map<std::string, Outcome>& ExpectedOutcomes() {
  using enum Outcome;
  // Built on the first call and shared from then on. The map keeps its keys in std::string order,
  // and the corpus test relies on that when it compares them with a sorted file list. Keys are
  // relative paths written with '/'.
  static const std::map<std::string, Outcome> table = {
      {"image-rs/exif-xmp-metadata.jpg", MatchesReference},
      {"image-rs/iptc.jpg", MatchesReference},
      {"image-rs/portrait_2.jpg", MatchesReference},
      {"image-rs/progressive/cat.jpg", MatchesReference},
      {"image-rs/progressive/test.jpg", MatchesReference},
      {"jpeg-decoder/16bit-qtables.jpg", MatchesReference},
      {"jpeg-decoder/blank_800x280.jpg", MatchesReference},
      {"jpeg-decoder/extraneous-data.jpg", MatchesReference},
      {"jpeg-decoder/grayscale_16x24_sampling2x2.jpg", MatchesReference},
      {"jpeg-decoder/grayscale_24x16_sampling2x2.jpg", MatchesReference},
      {"jpeg-decoder/grayscale_large.jpg", MatchesReference},
      {"jpeg-decoder/grayscale_long.jpg", MatchesReference},
      {"jpeg-decoder/grayscale_square.jpg", MatchesReference},
      {"jpeg-decoder/mjpeg.jpg", MatchesReference},  // no Huffman tables: the standard ones apply
      {"jpeg-decoder/mozilla/jpg-cmyk-1.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-cmyk-2.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-gray.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-progressive.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-15x15.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-16x16.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-17x17.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-1x1.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-2x2.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-31x31.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-32x32.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-33x33.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-3x3.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-4x4.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-5x5.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-6x6.jpg", Aborted},  // a PNG file under a .jpg name
      {"jpeg-decoder/mozilla/jpg-size-7x7.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-8x8.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-size-9x9.jpg", MatchesReference},
      {"jpeg-decoder/mozilla/jpg-srgb-icc.jpg", MatchesReference},
      {"jpeg-decoder/non-interleaved-mcu.jpg", MatchesReference},
      // Scans missing from progressive files: the library finishes the
      // image from what is there, with warnings, as djpeg does.
      {"jpeg-decoder/partial_progressive.jpg", MatchesReference},
      {"jpeg-decoder/progressive-missing-ac.jpg", MatchesReference},
      {"jpeg-decoder/progressive-missing-dc.jpg", MatchesReference},
      {"jpeg-decoder/progressive3.jpg", MatchesReference},
      {"jpeg-decoder/restarts.jpg", MatchesReference},
      {"jpeg-decoder/rgb.jpg", MatchesReference},  // Adobe transform 0: R, G, B components
      {"jpeg-decoder/ycck.jpg", MatchesReference},
      {"libjpeg-turbo/monkey12.jpg", Aborted},  // 12-bit samples: the 8-bit library refuses them
      {"libjpeg-turbo/testimgari.jpg", MatchesReference},  // arithmetic coding
      {"libjpeg-turbo/testimgint.jpg", MatchesReference},
      {"libjpeg-turbo/testorig.jpg", MatchesReference},
  };
  return table;
}

// The tests share one folder of reference pictures, because producing it starts an external
// decoder for nearly every file. They only read from it, so their order does not matter.
class JpegCorpus : public ::testing::Test {
 public:
  // GoogleTest calls this once before the first test of the suite and TearDownTestSuite once after
  // the last, so refs_ is non-null inside every test body.
  static void SetUpTestSuite() { refs_ = std::make_unique<TReferenceFolder>("jpegref", kReferenceScript, kCorpus); }
  static void TearDownTestSuite() { refs_.reset(); }

  // Builds the same flat name as the script, which keeps the .jpg ending: "image-rs/iptc.jpg" is
  // looked up as "image-rs_iptc.jpg.ppm". The script swallows decoding errors, so a failed
  // reference shows up here as a file that cannot be read and a false result.
  static bool Reference(const std::string& rel, Rgb& out) {
    std::string flat = rel;
    std::replace(flat.begin(), flat.end(), '/', '_');
    return ReadCorpusPpm(refs_->Dir() / (flat + ".ppm"), out);
  }

  static inline std::unique_ptr<TReferenceFolder> refs_;
};

// Everything a test needs after the stream and the bitmap are gone. The reader fills aborted and
// message through pointers while it runs.
struct Loaded {
  bool aborted = false;
  std::string message;
  TIOParams params;
  Rgb rgb;
};

// Decodes one file with no separate tables stream, as RGB and with pixels. The progress record
// points into the heap object, whose address stays the same when the unique_ptr is returned.
std::unique_ptr<Loaded> Load(const fs::path& path) {
  auto out = std::make_unique<Loaded>();
  TPxFileStream f;
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed open is recorded
  // and the load still runs.
  EXPECT_TRUE(f.Open(path.string(), TPxFileStream::fmOpenRead)) << path;
  TPxBitmap buffer;
  TProgressRec pr;
  pr.aborted = &out->aborted;
  pr.message = &out->message;
  LoadJpegFromStream(f, nullptr, buffer, false, false, pr, out->params);
  // This conversion runs after an abort as well, so callers look at aborted before they use rgb.
  out->rgb = CorpusRgbOf(buffer);
  return out;
}

::testing::AssertionResult WithinOne(const Rgb& ours, const Rgb& ref) {
  // The sizes are compared first because the loop below uses one index for both pixel arrays.
  if (ours.width != ref.width || ours.height != ref.height) {
    return ::testing::AssertionFailure() << "size " << ours.width << "x" << ours.height << " vs " << ref.width << "x"
                                         << ref.height;
  }
  for (size_t i = 0; i < ours.pixels.size(); ++i) {
    // A difference of 1 passes and 2 fails: 100 against 101 is accepted, 100 against 102 is
    // reported. Only the first such channel is named.
    if (std::abs(ours.pixels[i] - ref.pixels[i]) > 1) {
      // Turns the byte index back into a position. With a width of 10, index 74 is pixel 24 and
      // channel 2, so the message names (4,2).
      const size_t px = i / 3;
      return ::testing::AssertionFailure() << "pixel (" << px % ref.width << "," << px / ref.width << ") channel "
                                           << i % 3 << ": ours " << int(ours.pixels[i]) << ", reference "
                                           << int(ref.pixels[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(JpegCorpus, EveryFileHasItsExpectedOutcome) {
  // Without the references every comparison below would fail, so the test stops here with the one
  // real cause.
  ASSERT_TRUE(refs_->Made()) << "the reference script (python3-pil, djpeg) did not run";
  std::vector<std::string> files;
  // The extension test is case-sensitive, like the one in the script, so both pick the same files.
  for (const auto& e : fs::recursive_directory_iterator(kCorpus))
    if (e.path().extension() == ".jpg") files.push_back(fs::relative(e.path(), kCorpus).string());
  // Directory iteration has no defined order. Sorting by std::string gives the order of the map's
  // keys, so the two lists can be compared directly.
  std::sort(files.begin(), files.end());
  std::vector<std::string> listed;
  for (const auto& [name, outcome] : ExpectedOutcomes()) listed.push_back(name);
  EXPECT_EQ(files, listed) << "the table and the corpus folder list different files";

  TCorpusAgreement agreement;
  for (const std::string& rel : files) {
    SCOPED_TRACE(rel);
    auto got = Load(kCorpus / rel);
    Rgb ref;
    const bool hasReference = Reference(rel, ref);
    // Counted before the checks, so files expected to abort enter the tally too. An aborted load
    // has no picture to measure and passes -1 as its difference.
    agreement.Count(!got->aborted, got->aborted ? -1 : ClosestCorpusDifference(got->rgb, {ref}), hasReference, rel);
    // at() throws for a name that is not in the table, which ends the test, so a new corpus file
    // needs its row first.
    if (ExpectedOutcomes().at(rel) == Outcome::Aborted) {
      EXPECT_TRUE(got->aborted);
      EXPECT_FALSE(got->message.empty());
      continue;
    }
    EXPECT_FALSE(got->aborted) << got->message;
    // With no reference, ref would still be empty and WithinOne would report a misleading size
    // mismatch.
    ASSERT_TRUE(hasReference) << "no reference decode";
    EXPECT_TRUE(WithinOne(got->rgb, ref));
  }
  agreement.Report("jpeg");
}

// What the headers of a few known files must give in the parameters.
TEST_F(JpegCorpus, ParametersOfKnownFiles) {
  // sampleCount is the number of components in the file, not in the loaded picture: the CMYK and
  // YCCK files give 4 although their pixels end up as RGB.
  struct Case {
    const char* file;
    int colorSpace, sampleCount;
    bool progressive;
  };
  const Case cases[] = {
      {"jpeg-decoder/mozilla/jpg-gray.jpg", 1, 1, false},
      {"jpeg-decoder/mozilla/jpg-cmyk-1.jpg", 3, 4, false},
      {"jpeg-decoder/ycck.jpg", 4, 4, false},
      {"jpeg-decoder/rgb.jpg", 0, 3, false},
      {"libjpeg-turbo/testorig.jpg", 2, 3, false},
      {"jpeg-decoder/mozilla/jpg-progressive.jpg", 2, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto got = Load(kCorpus / c.file);
    ASSERT_FALSE(got->aborted) << got->message;
    EXPECT_EQ(got->params.JpegColorSpace, c.colorSpace);
    EXPECT_EQ(got->params.SampleCount, c.sampleCount);
    EXPECT_EQ(got->params.SampleBits, 8);
    EXPECT_EQ(got->params.JpegProgressive, c.progressive);
    // Holds because no scaling was requested, so the loaded width is the width in the file. The
    // next check confirms the scale of 1.
    EXPECT_EQ(got->params.JpegOriginalWidth, got->rgb.width);
    EXPECT_EQ(got->params.JpegScaleUsed, 1);
  }
}

// The Photoshop APP13 block of iptc.jpg is kept among the markers, in file
// order, and the truncated progressive file ends with counted warnings.
TEST_F(JpegCorpus, MarkersAndWarningsOfRealFiles) {
  auto iptc = Load(kCorpus / "image-rs/iptc.jpg");
  ASSERT_FALSE(iptc->aborted) << iptc->message;
  // 0xED is the APP13 marker code. A negative index means that it is absent, which has to be ruled
  // out before the index is used.
  const int app13 = iptc->params.JpegMarkers.IndexOf(0xED);
  ASSERT_GE(app13, 0);
  const uint8_t* data = iptc->params.JpegMarkers.MarkerData(app13);
  // The 13 characters of the name plus its closing zero make 14 bytes. The check also keeps the
  // 13-byte read below inside the payload.
  ASSERT_GE(iptc->params.JpegMarkers.MarkerLength(app13), 14u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 13), "Photoshop 3.0");

  auto partial = Load(kCorpus / "jpeg-decoder/partial_progressive.jpg");
  ASSERT_FALSE(partial->aborted) << partial->message;
  // Warnings alone do not abort a load: the picture is delivered, and only the count and the code
  // tell that data was missing.
  EXPECT_GT(partial->params.JpegWarningCount, 0);
  EXPECT_NE(partial->params.JpegWarningCode, 0);
}

}  // namespace
