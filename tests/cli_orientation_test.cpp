// Camera pictures through the command-line converter: the orientation tag
// travels with the pixels into JPEG and TIFF files, and the pixels are
// turned upright (tag reset) for formats that cannot hold it or when
// --auto-orient asks. ImageMagick's -auto-orient is the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "clirun.h"
#include "imagetools.h"
#include "rastercodec_util.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

// A small picture with a smooth colour ramp in both directions, so that
// every one of the eight turns gives a different image and JPEG keeps it
// close.
void WriteRamp(const fs::path& file, int w, int h) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      out.put(static_cast<char>(20 + 200 * x / (w - 1)));
      out.put(static_cast<char>(30 + 180 * y / (h - 1)));
      out.put(static_cast<char>(60 + 120 * (x + y) / (w + h - 2)));
    }
}

// Makes name (a .jpg or .tif) from the ramp with the Orientation tag set
// (a JPEG gets it in an EXIF block, a TIFF in its page).
void MakeOriented(const fs::path& folder, const std::string& name, int orientation, int w = 24, int h = 16) {
  WriteRamp(folder / "ramp.ppm", w, h);
  ASSERT_TRUE(ShellIn(folder, "/usr/bin/convert ramp.ppm " + ShellQuote(name))) << name;
  ASSERT_TRUE(ShellIn(folder, "exiftool -q -overwrite_original -Orientation=" + std::to_string(orientation) +
                                  " -n " + ShellQuote(name)))
      << name;
}

// The Orientation tag of a file as exiftool reads it; 0 when it has none.
int OrientationTag(const fs::path& file) {
  const fs::path out = file.parent_path() / ".tag";
  const std::string cmd = "exiftool -s -s -s -n -Orientation " + ShellQuote(file.string()) + " >" +
                          ShellQuote(out.string()) + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return -1;
  const std::string text = ReadText(out);
  return text.empty() ? 0 : std::atoi(text.c_str());
}

// ImageMagick's pixels of file, turned upright first when asked.
RgbaImage Reference(const fs::path& file, bool upright) {
  RgbaImage image;
  fs::path source = file;
  if (upright) {
    source = file.parent_path() / "upright-reference.png";
    EXPECT_TRUE(ShellIn(file.parent_path(), "/usr/bin/convert " + ShellQuote(file.string()) + " -auto-orient " +
                                                ShellQuote(source.string())));
  }
  EXPECT_TRUE(ReferenceDecode("im", source, image)) << source;
  return image;
}

// Largest difference of any channel of any pixel; -1 for different sizes.
int LargestDifference(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return -1;
  int most = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) most = std::max(most, std::abs(int{a.rgba[i]} - int{b.rgba[i]}));
  return most;
}

std::string Converted(const ScratchDir& dir, const std::string& source, const std::string& format,
                      bool autoOrient) {
  std::vector<std::string> args = {"convert", "--format", format, "--dest", "OUT"};
  if (autoOrient) args.push_back("--auto-orient");
  args.push_back(source);
  const CliResult r = RunCli(args, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return (dir.path() / "OUT" / fs::path(source).stem()).string() + "." + format;
}

}  // namespace

// With --auto-orient every orientation of a TIFF and of a JPEG becomes the
// PNG ImageMagick makes with -auto-orient, pixel for pixel, its tag 1 or gone.
TEST(CliOrientation, PngOfEveryOrientationMatchesImageMagick) {
  if (!ImageToolsPresent()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  for (const char* ext : {"tif", "jpg"}) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::string(ext) + ", orientation " + std::to_string(orientation));
      ScratchDir dir;
      const std::string name = "in." + std::string(ext);
      MakeOriented(dir.path(), name, orientation);
      ASSERT_EQ(OrientationTag(dir / name), orientation);
      const fs::path out = Converted(dir, name, "png", true);
      const int tag = OrientationTag(out);
      EXPECT_TRUE(tag == 0 || tag == 1) << tag;
      RgbaImage ours;
      ASSERT_TRUE(ReferenceDecode("im", out, ours));
      EXPECT_EQ(LargestDifference(ours, Reference(dir / name, true)), 0);
    }
  }
}

// Orientation 6 (a quarter turn clockwise, the usual portrait photo)
// through each kind of target, with and without --auto-orient: the tag
// stays with the untouched pixels where the target holds it, otherwise
// the pixels are turned and the tag is 1 or gone.
TEST(CliOrientation, TagKeptWhereHeldElsePixelsTurned) {
  if (!ImageToolsPresent()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  struct Row {
    const char* source;
    const char* format;
    bool autoOrient;
    bool turned;
  } rows[] = {
      {"in.jpg", "jpg", false, false},  // the EXIF block is rebuilt with the tag
      {"in.jpg", "tif", false, false},
      {"in.tif", "tif", false, false},  // a page without an EXIF block
      {"in.jpg", "png", false, false},  // in its eXIf chunk
      {"in.tif", "png", false, false},  // the page's tags become the PNG's EXIF
      {"in.jpg", "bmp", false, true},
      {"in.tif", "jpg", false, false},  // the page's tags become the JPEG's EXIF
      {"in.jpg", "jpg", true, true},
      {"in.jpg", "tif", true, true},
      {"in.tif", "tif", true, true},
      {"in.jpg", "png", true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.source) + " -> " + r.format + (r.autoOrient ? " --auto-orient" : ""));
    ScratchDir dir;
    MakeOriented(dir.path(), r.source, 6);
    const fs::path out = Converted(dir, r.source, r.format, r.autoOrient);
    const int tag = OrientationTag(out);
    if (r.turned) {
      EXPECT_TRUE(tag == 0 || tag == 1) << tag;
    } else {
      EXPECT_EQ(tag, 6);
    }
    RgbaImage ours;
    ASSERT_TRUE(ReferenceDecode("im", out, ours));
    const RgbaImage expected = Reference(dir / r.source, r.turned);
    ASSERT_EQ(ours.width, r.turned ? 16 : 24);
    // A JPEG written again is lossy; the ramp keeps its errors small. A
    // JPEG read decodes as ImageMagick decodes it.
    const int difference = LargestDifference(ours, expected);
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, std::string(r.format) == "jpg" ? 12 : 0);
  }
}
