// pictomorph-cli end to end with JPEG 2000: each of the five output
// extensions gets its container, lossless settings give back the source's
// pixels, JPEG 2000 sources convert, and info names the format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clirun.h"
#include "colourtest_util.h"
#include "core/imageio.h"
#include "core/ioparams.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/libs/j2kcodec.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = fs::path(PXM_CORPUS_DIR) / "bmp" / "g" / "rgb24.bmp";
const fs::path kJp2 = fs::path(PXM_CORPUS_DIR) / "jp2" / "openjpeg" / "relax.jp2";

// Loads a file by its content; the failure message, or empty.
std::string Load(const fs::path& file, TPxBitmap& buffer) {
  TPxFileStream s;
  if (!s.Open(file.string(), TPxFileStream::fmOpenRead)) return "cannot open " + file.string();
  TImageIO io;
  io.AttachBuffer(&buffer);
  io.LoadImageStream(s);
  return io.Aborted() ? "failed: " + io.ErrorMessage() : "";
}

TEST(J2kCli, EachExtensionGetsItsContainerAndLosslessKeepsThePixels) {
  ScratchDir dir;
  TPxBitmap source;
  ASSERT_EQ(Load(kSource, source), "");
  for (const char* ext : {"j2c", "j2k", "jp2", "jpc", "jpx"}) {
    // Lossy has to be off, since the rows are compared byte for byte further down. OUT is a
    // relative name that ends up inside the scratch directory.
    CliResult r = RunCli({"convert", "--format", ext, "--set", "JPEG2000.Lossy=0", "--dest", "OUT", kSource.string()},
                         dir.path());
    ASSERT_EQ(r.status, 0) << ext << ": " << r.err;
    const fs::path out = dir / "OUT" / (std::string("rgb24.") + ext);
    ASSERT_TRUE(fs::exists(out)) << out;
    TPxFileStream s;
    ASSERT_TRUE(s.Open(out.string(), TPxFileStream::fmOpenRead));
    // Just jp2 gets the boxed container; the other four, jpx included, are bare codestreams. Both
    // checks run for each extension, so a file that matched neither form or both would fail.
    EXPECT_EQ(IsJp2Stream(s), std::string(ext) == "jp2") << ext;
    EXPECT_EQ(IsJ2kCodestream(s), std::string(ext) != "jp2") << ext;
    s.Close();
    TPxBitmap back;
    ASSERT_EQ(Load(out, back), "") << ext;
    ASSERT_EQ(back.Width(), source.Width());
    ASSERT_EQ(back.Height(), source.Height());
    // Compared inside ASSERT_TRUE, so a mismatch reports the extension and the row without
    // printing whole rows of bytes.
    for (int y = 0; y < source.Height(); ++y) ASSERT_TRUE(RowBytesOf(back, y) == RowBytesOf(source, y)) << ext << " row " << y;
  }
}

TEST(J2kCli, DefaultSettingsWriteALossyFileOfAboutATwentiethOfTheRawSize) {
  ScratchDir dir;
  CliResult r = RunCli({"convert", "--format", "jp2", "--dest", "OUT", kJp2.string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The raw size is 400 x 300 x 3 = 360000 bytes. A share of 0.05 is 18000 bytes, and the
  // tolerance admits roughly 16200 to 19800.
  const double raw = 400.0 * 300 * 3;
  const double share = fs::file_size(dir / "OUT" / "relax.jp2") / raw;
  EXPECT_NEAR(share, 0.05, 0.005);
}

TEST(J2kCli, JpegTwoThousandSourcesConvertAndInfoNamesThem) {
  ScratchDir dir;
  CliResult r = RunCli({"convert", "--format", "bmp", "--dest", "OUT", kJp2.string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The source is loaded directly and again by way of the converted BMP. BMP output must not alter
  // pixels, so both loads have to agree in each row.
  TPxBitmap original, converted;
  ASSERT_EQ(Load(kJp2, original), "");
  ASSERT_EQ(Load(dir / "OUT" / "relax.bmp", converted), "");
  for (int y = 0; y < original.Height(); ++y) ASSERT_TRUE(RowBytesOf(converted, y) == RowBytesOf(original, y)) << y;

  CliResult info = RunCli({"info", kJp2.string()}, dir.path());
  EXPECT_EQ(info.status, 0) << info.err;
  // The text is searched for from the colon on, which keeps the check independent of how the path
  // before it is printed.
  EXPECT_NE(info.out.find(": JPEG 2000, 400 x 300, SampleBits 8, SampleCount 3"), std::string::npos) << info.out;
}

}  // namespace
