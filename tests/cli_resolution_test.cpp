// Resolutions through the command-line converter and the writers: a JFIF
// density that gives only the aspect ratio is no resolution, an EXIF
// block without one overrides nothing, centimetres are converted and never
// relabelled as inches, and no writer puts 0 in its file. exiftool reads
// the results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "clirun.h"
#include "imagetools.h"
#include "core/imageio.h"
#include "core/pxbitmap.h"
#include "core/pxdefs.h"
#include "rastercodec_util.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

// One resolution a file states, in dots per inch (NaN when its unit is no
// length: an aspect ratio only).
struct Stated {
  std::string where;
  double x, y;
};

// Runs exiftool with a print format of unit, x, y triples, one per place
// a resolution can be stated; places the file lacks are left out.
std::vector<Stated> StatedResolutions(const fs::path& file) {
  struct Place {
    const char* where;
    const char* tags;  // unit, x, y
    double (*perInch)(int unit);
  };
  static const Place kPlaces[] = {
      {"JFIF", "${JFIF:ResolutionUnit} ${JFIF:XResolution} ${JFIF:YResolution}",
       [](int u) { return u == 1 ? 1.0 : u == 2 ? 2.54 : NAN; }},
      {"IFD0", "${IFD0:ResolutionUnit} ${IFD0:XResolution} ${IFD0:YResolution}",
       [](int u) { return u == 2 ? 1.0 : u == 3 ? 2.54 : NAN; }},
      {"pHYs", "${PNG-pHYs:PixelUnits} ${PNG-pHYs:PixelsPerUnitX} ${PNG-pHYs:PixelsPerUnitY}",
       [](int u) { return u == 1 ? 0.0254 : NAN; }},
      // BMP has no unit field: the "1" stands for its pixels per metre.
      {"BMP", "1 ${File:PixelsPerMeterX} ${File:PixelsPerMeterY}", [](int) { return 0.0254; }},
  };
  std::vector<Stated> found;
  const fs::path out = file.parent_path() / ".res";
  for (const Place& p : kPlaces) {
    const std::string cmd = "exiftool -f -n -p " + ShellQuote(p.tags) + " " + ShellQuote(file.string()) + " >" +
                            ShellQuote(out.string()) + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) continue;
    std::istringstream in(ReadText(out));
    std::string unit, x, y;
    in >> unit >> x >> y;
    if (x.empty() || x == "-") continue;
    // IFD0 without its unit tag means inches.
    const int u = unit == "-" ? (std::string(p.where) == "IFD0" ? 2 : 0) : std::stoi(unit);
    const double factor = p.perInch(u);
    found.push_back({p.where, std::stod(x) * factor, std::stod(y) * factor});
  }
  return found;
}

// Every resolution the file states is dpi (within a rounding), and it
// states at least one.
void ExpectStates(const fs::path& file, double dpi) {
  const std::vector<Stated> found = StatedResolutions(file);
  EXPECT_FALSE(found.empty()) << file << " states no resolution";
  for (const Stated& s : found) {
    EXPECT_NEAR(s.x, dpi, 1.0) << s.where;
    EXPECT_NEAR(s.y, dpi, 1.0) << s.where;
  }
}

}  // namespace

// Each row makes in.jpg or in.tif with ImageMagick and exiftool, converts
// it, and names the resolution the output must state everywhere it states
// one (0: the default resolution of a file without one).
TEST(CliResolution, ConvertedFilesStateTheSourceResolution) {
  if (!ImageToolsPresent()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  const std::string kExif = "exiftool -q -overwrite_original ";
  struct Row {
    const char* name;
    std::string make;  // shell commands run in the folder
    const char* format;
    double dpi;
  } rows[] = {
      {"JFIF aspect ratio 1:1 only", "/usr/bin/convert -size 8x6 xc:red -units Undefined -density 1 in.jpg", "jpg", 0},
      {"JFIF aspect ratio 1:1 only, to PNG", "/usr/bin/convert -size 8x6 xc:red -units Undefined -density 1 in.jpg", "png", 0},
      {"JFIF aspect ratio 1:1 only, to BMP", "/usr/bin/convert -size 8x6 xc:red -units Undefined -density 1 in.jpg", "bmp", 0},
      {"JFIF 300 dpi", "/usr/bin/convert -size 8x6 xc:red -units PixelsPerInch -density 300 in.jpg", "jpg", 300},
      {"JFIF 118 dots/cm", "/usr/bin/convert -size 8x6 xc:red -units PixelsPerCentimeter -density 118 in.jpg", "jpg", 299.72},
      {"JFIF 118 dots/cm, to PNG", "/usr/bin/convert -size 8x6 xc:red -units PixelsPerCentimeter -density 118 in.jpg", "png",
       299.72},
      {"no JFIF, no EXIF", "/usr/bin/convert -size 8x6 xc:red in.jpg && " + kExif + "-JFIF:all= in.jpg", "jpg", 0},
      {"JFIF aspect only, EXIF with the unit 'none' (as exiftool makes it)",
       "/usr/bin/convert -size 8x6 xc:red -units Undefined -density 1 in.jpg && " + kExif + "-Orientation=1 -n in.jpg", "jpg", 0},
      {"JFIF aspect only, EXIF without resolution",
       "/usr/bin/convert -size 8x6 xc:red -units Undefined -density 1 in.jpg && " + kExif +
           "-Orientation=1 -n in.jpg && " + kExif + "-IFD0:XResolution= -IFD0:YResolution= -IFD0:ResolutionUnit= in.jpg",
       "jpg", 0},
      {"JFIF 300 dpi, EXIF without resolution",
       "/usr/bin/convert -size 8x6 xc:red -units PixelsPerInch -density 300 in.jpg && " + kExif + "-Orientation=1 -n in.jpg && " +
           kExif + "-IFD0:XResolution= -IFD0:YResolution= -IFD0:ResolutionUnit= in.jpg",
       "jpg", 300},
      {"JFIF aspect only, EXIF 240 dpi",
       "/usr/bin/convert -size 8x6 xc:red -units Undefined -density 1 in.jpg && " + kExif +
           "-IFD0:XResolution=240 -IFD0:YResolution=240 -IFD0:ResolutionUnit=2 -n in.jpg",
       "jpg", 240},
      {"TIFF 118 px/cm with EXIF, to TIFF",
       "/usr/bin/convert -size 8x6 xc:blue -units PixelsPerCentimeter -density 118 in.tif && " + kExif +
           "-ExifIFD:ExposureTime=0.01 in.tif",
       "tif", 299.72},
      {"TIFF 118 px/cm with EXIF, to JPEG",
       "/usr/bin/convert -size 8x6 xc:blue -units PixelsPerCentimeter -density 118 in.tif && " + kExif +
           "-ExifIFD:ExposureTime=0.01 in.tif",
       "jpg", 299.72},
      {"TIFF 118 px/cm, to TIFF", "/usr/bin/convert -size 8x6 xc:blue -units PixelsPerCentimeter -density 118 in.tif", "tif",
       299.72},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScratchDir dir;
    ASSERT_TRUE(ShellIn(dir.path(), r.make));
    const std::string source = fs::exists(dir / "in.jpg") ? "in.jpg" : "in.tif";
    const CliResult c = RunCli({"convert", "--format", r.format, "--dest", "OUT", source}, dir.path());
    ASSERT_EQ(c.status, 0) << c.err;
    ExpectStates(dir / "OUT" / ("in." + std::string(r.format)), r.dpi > 0 ? r.dpi : DefaultResolution());
  }
}

// A record that never had a resolution (0) still gives every writer a
// real one: the default.
TEST(WriterResolution, NoWriterPutsZeroInItsFile) {
  if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool missing";
  ScratchDir dir;
  // Raw fields for the format exiftool does not read back as resolutions.
  struct Raw {
    const char* ext;
    size_t at;
    int bytes;
    double perInch;  // field units per inch
  } raws[] = {{"pcx", 12, 2, 1}};
  for (const char* ext : {"jpg", "tif", "png", "bmp", "pcx"}) {
    SCOPED_TRACE(ext);
    TPxBitmap buffer;
    buffer.AllocateImage(6, 4, px24bgr);
    TImageIO io;
    io.AttachBuffer(&buffer);
    io.Params().SetResolutionX(0);
    io.Params().SetResolutionY(0);
    const fs::path file = dir / (std::string("out.") + ext);
    io.SaveImageFile(file.string());
    ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
    bool checked = false;
    for (const Raw& r : raws) {
      if (std::string(r.ext) != ext) continue;
      const std::string bytes = ReadText(file);
      ASSERT_GT(bytes.size(), r.at + 8);
      std::vector<uint8_t> v(bytes.begin(), bytes.end());
      EXPECT_NEAR(GetLe(v, r.at, r.bytes) / r.perInch, DefaultResolution(), 1.0);
      EXPECT_NEAR(GetLe(v, r.at + r.bytes, r.bytes) / r.perInch, DefaultResolution(), 1.0);
      checked = true;
    }
    if (!checked) ExpectStates(file, DefaultResolution());
  }
}
