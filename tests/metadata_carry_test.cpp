// EXIF (with GPS and thumbnail), XMP, IPTC and ICC profiles carried through
// conversions between JPEG, TIFF, PNG and JP2, as exiftool sees the files:
// every tag the target can hold is kept with its value, and no tag appears
// that the source lacked beyond the facts a conversion changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "clirun.h"
#include "exiftooltags.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

const char kSrgb[] = "/usr/share/color/icc/ghostscript/srgb.icc";

bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

std::string Q(const fs::path& p) { return ShellQuote(p.string()); }

// The camera-like tags every fixture gets, as exiftool arguments.
std::string CameraTags() {
  return "-Make=Canon -Model='EOS 5D' -Artist='Ann Smith' -Orientation#=6 -Copyright='(c) Ann' "
         "-Software='Camera firmware 1.1' -ModifyDate='2024:05:01 10:00:00' "
         "-ExifIFD:LensModel='EF 24-70mm' -ExifIFD:DateTimeOriginal='2024:05:01 10:00:00' "
         "-ExifIFD:ExposureTime=1/250 -ExifIFD:FNumber=8 -ExifIFD:ISO=400 -ExifIFD:ExifImageWidth=64 "
         "-ExifIFD:ExifImageHeight=48 -ExifIFD:ComponentsConfiguration='1 2 3 0' -ExifIFD:ColorSpace=1 "
         "-GPSLatitude=48.8584 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E "
         "-XMP-dc:Subject=harbour -XMP-dc:Title='Harbour at dawn' ";
}

std::string Icc() { return std::string("'-ICC_Profile<=") + kSrgb + "' "; }

// The segments of a JPEG file up to its first scan, and the rest.
struct TJpegParts {
  std::vector<std::string> segments;
  std::string rest;
};

TJpegParts SplitJpeg(const std::string& bytes) {
  TJpegParts parts;
  size_t at = 2;
  while (at + 4 <= bytes.size() && static_cast<uint8_t>(bytes[at]) == 0xFF) {
    const uint8_t code = static_cast<uint8_t>(bytes[at + 1]);
    if (code == 0xDA) break;
    const size_t length = (static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3])) + 2;
    parts.segments.push_back(bytes.substr(at, length));
    at += length;
  }
  parts.rest = bytes.substr(at);
  return parts;
}

bool IsApp1With(const std::string& segment, const std::string& signature) {
  return static_cast<uint8_t>(segment[1]) == 0xE1 && segment.compare(4, signature.size(), signature) == 0;
}

// The same file with its XMP marker moved in front of its EXIF marker.
void WriteXmpFirst(const fs::path& from, const fs::path& to) {
  TJpegParts parts = SplitJpeg(ReadText(from));
  auto& s = parts.segments;
  const auto exif = std::find_if(s.begin(), s.end(), [](const std::string& x) { return IsApp1With(x, "Exif"); });
  const auto xmp = std::find_if(s.begin(), s.end(), [](const std::string& x) { return IsApp1With(x, "http://ns.adobe.com/xap"); });
  ASSERT_TRUE(exif != s.end() && xmp != s.end() && exif < xmp);
  const std::string moved = *xmp;
  s.erase(xmp);
  s.insert(exif, moved);
  std::string out = "\xFF\xD8";
  for (const std::string& x : s) out += x;
  WriteText(to, out + parts.rest);
}

class MetadataCarry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveExifTool() || !fs::exists(kSrgb)) return;
    dir_ = new ScratchDir();
    const ScratchDir& d = *dir_;
    ASSERT_TRUE(Shell("convert -size 16x12 xc:gray " + Q(d / "thumb.jpg")));
    ASSERT_TRUE(Shell("convert -size 64x48 gradient:red-blue -strip " + Q(d / "cam.jpg")));
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original " + CameraTags() + Icc() +
                    "-IPTC:Keywords=harbour -IPTC:Keywords=dawn -Comment='shot on the pier' "
                    "'-ThumbnailImage<=" + (d / "thumb.jpg").string() + "' " + Q(d / "cam.jpg")));
    WriteXmpFirst(d / "cam.jpg", d / "xmpfirst.jpg");
    // A TIFF page with descriptive tags but no EXIF directory.
    ASSERT_TRUE(Shell("convert -size 64x48 gradient:red-blue -strip -compress none " + Q(d / "ifd0.tif")));
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original -IFD0:Make=Nikon -IFD0:Model=D850 -IFD0:Orientation#=6 "
                    "-IFD0:ModifyDate='2023:01:02 03:04:05' -IFD0:Software='Scanner 2' -IFD0:Copyright='(c) Bob' "
                    "-IFD0:Artist='Bob Jones' -IFD0:ImageDescription='Old bridge' -XMP-dc:Subject=bridge "
                    "-IPTC:Keywords=bridge -IPTC:Keywords=river " + Icc() + Q(d / "ifd0.tif")));
    ASSERT_TRUE(Shell("convert -size 64x48 gradient:red-blue -strip " + Q(d / "cam.png")));
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original " + CameraTags() + Icc() + Q(d / "cam.png")));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "exiftool or Ghostscript's srgb.icc is missing (scripts/setup installs them)";
  }

  // Converts one fixture with the command-line converter; the output path.
  static fs::path Convert(const std::string& source, const std::string& format, const std::string& mode = "") {
    const fs::path out = *dir_ / ("out-" + format + (mode.empty() ? "" : "-" + mode));
    std::vector<std::string> args = {"convert", "--format", format, "--dest", out.string(), "--overwrite"};
    if (!mode.empty()) args.insert(args.end(), {"--color-mode", mode});
    args.push_back((*dir_ / source).string());
    const CliResult r = RunCli(args, dir_->path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return out / (fs::path(source).stem().string() + "." + format);
  }

  static ScratchDir* dir_;
};

ScratchDir* MetadataCarry::dir_ = nullptr;

// What a target format can hold.
struct TTarget {
  bool thumbnail, iptc;
};

struct TCase {
  const char* name;
  const char* source;
  const char* format;
  TTarget holds;
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

std::string GroupOf(const std::string& key) { return key.substr(0, key.find(':')); }
std::string TagOf(const std::string& key) {
  const std::string tag = key.substr(key.find(':') + 1);
  return tag.substr(0, tag.find('#'));
}

// The groups of the blocks that travel.
bool Carried(const std::string& key) {
  const std::string g = GroupOf(key);
  return g == "IFD0" || g == "ExifIFD" || g == "GPS" || g == "InteropIFD" || g == "IFD1" || g == "IPTC" ||
         g.rfind("XMP-", 0) == 0 || g.rfind("ICC", 0) == 0;
}

// Facts a conversion may restate: resolution, pixel size, the software.
bool IsChangedFact(const std::string& key) {
  static const std::set<std::string> facts = {"XResolution", "YResolution", "ResolutionUnit", "ExifImageWidth",
                                              "ExifImageHeight", "Software", "ColorSpace"};
  return facts.count(TagOf(key)) > 0;
}

// IFD0 tags that lay out a TIFF page's data: a TIFF writer makes its own,
// and no EXIF block of another format carries them.
bool IsTiffLayout(const std::string& key) {
  static const std::set<std::string> layout = {
      "ImageWidth", "ImageHeight", "BitsPerSample", "Compression", "PhotometricInterpretation", "StripOffsets",
      "SamplesPerPixel", "RowsPerStrip", "StripByteCounts", "PlanarConfiguration", "PageNumber", "SubfileType",
      "Predictor", "FillOrder", "YCbCrPositioning", "YCbCrSubSampling"};
  return GroupOf(key) == "IFD0" && layout.count(TagOf(key)) > 0;
}

class MetadataCarryPaths : public MetadataCarry, public ::testing::WithParamInterface<TCase> {};

TEST_P(MetadataCarryPaths, KeepsEveryBlockTheTargetCanHoldAndInventsNothing) {
  const TCase& c = GetParam();
  const fs::path out = Convert(c.source, c.format);
  ASSERT_TRUE(fs::exists(out)) << out;
  const TExifToolTags before = ReadExifToolTags(*dir_ / c.source), after = ReadExifToolTags(out);
  const bool tiff = std::string(c.format) == "tif" || fs::path(c.source).extension() == ".tif";
  int compared = 0;
  for (const auto& [key, value] : before) {
    if (!Carried(key) || (tiff && IsTiffLayout(key))) continue;
    if (GroupOf(key) == "IFD1" && !c.holds.thumbnail) continue;
    if (GroupOf(key) == "IPTC" && !c.holds.iptc) continue;
    const auto found = after.find(key);
    EXPECT_NE(found, after.end()) << key << " is lost";
    if (found != after.end() && !IsChangedFact(key) && TagOf(key) != "ThumbnailOffset") {
      EXPECT_EQ(found->second, value) << key;
    }
    ++compared;
  }
  EXPECT_GT(compared, 30) << "the fixture lacks the tags this test is about";
  for (const auto& [key, value] : after) {
    if (!Carried(key) || (tiff && IsTiffLayout(key)) || IsChangedFact(key)) continue;
    EXPECT_TRUE(before.count(key)) << key << " = " << value << " was not in the source";
  }
  // One EXIF block and one JFIF header: a second shows as a repeated tag.
  EXPECT_FALSE(after.count("IFD0:Make#2"));
  EXPECT_FALSE(after.count("JFIF:JFIFVersion#2"));
  // The pixel size the EXIF block states is the written image's.
  if (after.count("ExifIFD:ExifImageWidth") && after.count("File:ImageWidth")) {
    EXPECT_EQ(after.at("ExifIFD:ExifImageWidth"), after.at("File:ImageWidth"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MetadataCarryPaths,
    ::testing::Values(TCase{"JpegToJpeg", "cam.jpg", "jpg", {true, true}},
                      TCase{"JpegWithXmpFirstToJpeg", "xmpfirst.jpg", "jpg", {true, true}},
                      TCase{"JpegToTiff", "cam.jpg", "tif", {false, true}},
                      TCase{"TiffToJpeg", "ifd0.tif", "jpg", {true, true}},
                      TCase{"TiffToTiff", "ifd0.tif", "tif", {false, true}},
                      TCase{"JpegToPng", "cam.jpg", "png", {true, false}},
                      TCase{"PngToPng", "cam.png", "png", {true, false}},
                      TCase{"JpegToJp2", "cam.jpg", "jp2", {true, true}}),
    [](const ::testing::TestParamInfo<TCase>& i) { return std::string(i.param.name); });

bool HasIcc(const TExifToolTags& tags) {
  for (const auto& [key, value] : tags)
    if (GroupOf(key).rfind("ICC", 0) == 0) return true;
  return false;
}

TEST_F(MetadataCarry, GreyAndBlackAndWhiteConversionsDropTheColourProfileOnly) {
  for (const char* format : {"jpg", "png", "tif"}) {
    const TExifToolTags colour = ReadExifToolTags(Convert("cam.jpg", format));
    EXPECT_TRUE(HasIcc(colour)) << format;
    const TExifToolTags grey = ReadExifToolTags(Convert("cam.jpg", format, "grey"));
    EXPECT_FALSE(HasIcc(grey)) << format;
    EXPECT_EQ(grey.count("GPS:GPSLatitude"), 1u) << format;
  }
  EXPECT_FALSE(HasIcc(ReadExifToolTags(Convert("cam.jpg", "tif", "bw"))));
  // A palette of the image's own colours is still described by it.
  EXPECT_TRUE(HasIcc(ReadExifToolTags(Convert("cam.jpg", "png", "256"))));
}

}  // namespace
