/*
 * Checks the parameter record TIOParams and two date helpers. Three tables pair fields with their
 * expected defaults. ExpectDefaults compares a record with those tables, and DisturbEverything
 * moves the same fields away first, so a new record and a reset one are judged by one list.
 * Further tests pin down what ResetAll, ResetPerFile and ClearExif must leave alone, and how the
 * resolution setters and indexed EXIF accessors treat awkward input. The LZW test overwrites
 * process-wide slots and puts them back, so no other thread may create or reset records while it
 * runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/ioparams.h"
#include "core/pxdate.h"

namespace {

// A numeric or boolean field with its default: how to read it and how to
// move it away from the default, so ResetAll has something to undo.
struct NumericField {
  const char* name;
  // Held as double so that integers, flags and real values share one comparison; a 32-bit integer
  // converts to double without loss.
  double expected;
  std::function<double(const TIOParams&)> read;
  std::function<void(TIOParams&)> disturb;
};

// The type of &TIOParams::X names the class that declares X. Block is therefore deduced from the
// pointer, and a field inherited from a base class can be listed just like a direct one.
template <typename Block, typename T>
NumericField Num(const char* name, T Block::*member, double expected) {
  // The name is kept as a bare pointer, so callers have to pass a string that outlives the table,
  // such as a literal.
  return NumericField{
      name, expected, [member](const TIOParams& p) { return static_cast<double>(p.*member); },
      [member](TIOParams& p) {
        // Adding 3 to a bool and casting back gives true whatever it was, so a flag that defaults
        // to true would not move. Negation moves both values. Other types shift by 3, for example
        // 80 to 83 or 1.0 to 4.0.
        if constexpr (std::is_same_v<T, bool>)
          p.*member = !(p.*member);
        else
          p.*member = static_cast<T>(p.*member + 3);
      }};
}

// The table is built on the first call and then shared by reference. A new numeric field needs
// just one row here to be covered by the default check, the disturbing step and the reset check.
const std::vector<NumericField>& NumericDefaults() {
  static const std::vector<NumericField> fields = {
      Num("SampleBits", &TIOParams::SampleBits, 8),
      Num("SampleCount", &TIOParams::SampleCount, 3),
      Num("FileFormat", &TIOParams::FileFormat, 0),
      Num("ColorMapCount", &TIOParams::ColorMapCount, 0),
      Num("TiffCompression", &TIOParams::TiffCompression, 0),
      Num("TiffPageIndex", &TIOParams::TiffPageIndex, 0),
      Num("TiffPhotometric", &TIOParams::TiffPhotometric, 2),
      Num("TiffPlanarConfig", &TIOParams::TiffPlanarConfig, 1),
      Num("TiffPositionX", &TIOParams::TiffPositionX, 0),
      Num("TiffPositionY", &TIOParams::TiffPositionY, 0),
      Num("TiffPageNumber", &TIOParams::TiffPageNumber, 0),
      Num("TiffPageCount", &TIOParams::TiffPageCount, 0),
      Num("TiffOrientation", &TIOParams::TiffOrientation, 1),
      Num("TiffAutoOrient", &TIOParams::TiffAutoOrient, 0),
      Num("TiffJpegQuality", &TIOParams::TiffJpegQuality, 80),
      Num("TiffImageCount", &TIOParams::TiffImageCount, 0),
      Num("GifFrameIndex", &TIOParams::GifFrameIndex, 0),
      Num("GifFrameLeft", &TIOParams::GifFrameLeft, 0),
      Num("GifFrameTop", &TIOParams::GifFrameTop, 0),
      Num("GifDelayTime", &TIOParams::GifDelayTime, 0),
      Num("GifHasTransparentColor", &TIOParams::GifHasTransparentColor, 0),
      Num("GifInterlaced", &TIOParams::GifInterlaced, 0),
      Num("GifScreenWidth", &TIOParams::GifScreenWidth, 0),
      Num("GifScreenHeight", &TIOParams::GifScreenHeight, 0),
      Num("GifPixelAspect", &TIOParams::GifPixelAspect, 0),
      Num("GifDisposal", &TIOParams::GifDisposal, 0),
      Num("GifImageCount", &TIOParams::GifImageCount, 0),
      Num("JpegColorSpace", &TIOParams::JpegColorSpace, 2),
      Num("JpegQuality", &TIOParams::JpegQuality, 80),
      Num("JpegDctMethod", &TIOParams::JpegDctMethod, 0),
      Num("JpegOptimalHuffman", &TIOParams::JpegOptimalHuffman, 0),
      Num("JpegSmoothing", &TIOParams::JpegSmoothing, 0),
      Num("JpegProgressive", &TIOParams::JpegProgressive, 0),
      Num("JpegLoadScale", &TIOParams::JpegLoadScale, 1),
      Num("JpegScaleUsed", &TIOParams::JpegScaleUsed, 1),
      Num("JpegOriginalWidth", &TIOParams::JpegOriginalWidth, 0),
      Num("JpegOriginalHeight", &TIOParams::JpegOriginalHeight, 0),
      Num("J2kColorSpace", &TIOParams::J2kColorSpace, 1),
      Num("J2kRate", &TIOParams::J2kRate, 1.0),
      Num("J2kProgression", &TIOParams::J2kProgression, 0),
      Num("PcxVersion", &TIOParams::PcxVersion, 5),
      Num("PcxCompressed", &TIOParams::PcxCompressed, 1),
      Num("BmpVersion", &TIOParams::BmpVersion, 1),
      Num("BmpCompressed", &TIOParams::BmpCompressed, 0),
      Num("IcoImageIndex", &TIOParams::IcoImageIndex, 0),
      Num("CurImageIndex", &TIOParams::CurImageIndex, 0),
      Num("CurHotSpotX", &TIOParams::CurHotSpotX, 0),
      Num("CurHotSpotY", &TIOParams::CurHotSpotY, 0),
      Num("PngInterlaced", &TIOParams::PngInterlaced, 0),
      Num("PngFilter", &TIOParams::PngFilter, 0),
      Num("PngCompression", &TIOParams::PngCompression, 5),
      Num("TgaOriginX", &TIOParams::TgaOriginX, 0),
      Num("TgaOriginY", &TIOParams::TgaOriginY, 0),
      Num("TgaCompressed", &TIOParams::TgaCompressed, 1),
      Num("TgaAspectRatio", &TIOParams::TgaAspectRatio, 1.0),
      Num("TgaGamma", &TIOParams::TgaGamma, 2.2),
      Num("TgaGrayscale", &TIOParams::TgaGrayscale, 0),
      Num("AviFrameCount", &TIOParams::AviFrameCount, 0),
      Num("AviFrameDelay", &TIOParams::AviFrameDelay, 0),
      Num("PsPaperWidth", &TIOParams::PsPaperWidth, 595),
      Num("PsPaperHeight", &TIOParams::PsPaperHeight, 842),
      Num("PsCompression", &TIOParams::PsCompression, 1),
      Num("PdfPaperWidth", &TIOParams::PdfPaperWidth, 595),
      Num("PdfPaperHeight", &TIOParams::PdfPaperHeight, 842),
      Num("PdfCompression", &TIOParams::PdfCompression, 2),
      // The TIFF block sets the orientation of both, then the EXIF block is
      // cleared after it.
      Num("ExifOrientation", &TIOParams::ExifOrientation, 0),
      Num("ExifPresent", &TIOParams::ExifPresent, 0),
      Num("ExifResolutionX", &TIOParams::ExifResolutionX, 0),
      Num("ExifFlash", &TIOParams::ExifFlash, 0),
      Num("ExifFNumber", &TIOParams::ExifFNumber, 0),
  };
  return fields;
}

struct TextField {
  const char* name;
  // A pointer to a member of a base class converts to this type, so a row works wherever in the
  // hierarchy the string is declared.
  std::string TIOParams::*member;
  const char* expected;
};

const TextField kTextDefaults[] = {
    {"GifVersion", &TIOParams::GifVersion, "GIF89a"},
    {"DocumentTitle", &TIOParams::DocumentTitle, "No Title"},
    {"LastFileName", &TIOParams::LastFileName, ""},
    {"TiffDocumentName", &TIOParams::TiffDocumentName, ""},
    {"TiffImageDescription", &TIOParams::TiffImageDescription, ""},
    {"TiffPageName", &TIOParams::TiffPageName, ""},
    {"TgaImageId", &TIOParams::TgaImageId, ""},
    {"TgaAuthor", &TIOParams::TgaAuthor, ""},
    {"TgaComments", &TIOParams::TgaComments, ""},
    {"ExifMake", &TIOParams::ExifMake, ""},
    {"ExifUserComment", &TIOParams::ExifUserComment, ""},
};

struct ColorField {
  const char* name;
  TColorRec TIOParams::*member;
  TColorRec expected;
};

// The defaults are not all black: two are white. DisturbEverything uses (1, 2, 3), which differs
// from both and has three distinct channels.
const ColorField kColorDefaults[] = {
    {"GifTransparentColor", &TIOParams::GifTransparentColor, MakeRGB(0, 0, 0)},
    {"GifBackgroundColor", &TIOParams::GifBackgroundColor, MakeRGB(0, 0, 0)},
    {"IcoBackgroundColor", &TIOParams::IcoBackgroundColor, MakeRGB(255, 255, 255)},
    {"CurBackgroundColor", &TIOParams::CurBackgroundColor, MakeRGB(255, 255, 255)},
    {"PngBackgroundColor", &TIOParams::PngBackgroundColor, MakeRGB(0, 0, 0)},
    {"TgaKeyColor", &TIOParams::TgaKeyColor, MakeRGB(0, 0, 0)},
};

// Uses EXPECT checks throughout, so one run reports every field that is off, by name. Image size,
// resolution, coder pointers and TgaDateTime are not looked at here; separate tests deal with
// them, because ResetAll keeps some of them and the others depend on process state or the current
// day.
void ExpectDefaults(const TIOParams& p) {
  // Real values are compared exactly, with no tolerance. A default of 2.2 that had passed through
  // float would not match.
  for (const NumericField& f : NumericDefaults()) EXPECT_EQ(f.read(p), f.expected) << f.name;
  for (const TextField& f : kTextDefaults) EXPECT_EQ(p.*f.member, f.expected) << f.name;
  for (const ColorField& f : kColorDefaults) EXPECT_EQ(p.*f.member, f.expected) << f.name;

  // One icon image of 64 x 64 pixels at 8 bits.
  EXPECT_EQ(p.IcoSizes[0].width, 64);
  EXPECT_EQ(p.IcoSizes[0].height, 64);
  EXPECT_EQ(p.IcoBitCounts[0], 8);
  // Entries after the first must be zero in both arrays. The loop takes its bound from IcoSizes
  // and uses it on IcoBitCounts too, so the second array must be at least as long.
  for (size_t i = 1; i < p.IcoSizes.size(); ++i) {
    EXPECT_EQ(p.IcoSizes[i].width, 0) << i;
    EXPECT_EQ(p.IcoSizes[i].height, 0) << i;
    EXPECT_EQ(p.IcoBitCounts[i], 0) << i;
  }

  EXPECT_TRUE(p.ColorMap.empty());
  EXPECT_TRUE(p.GifComments.empty());
  EXPECT_TRUE(p.PnmComments.empty());
  EXPECT_EQ(p.JpegMarkers.Count(), 0);
  EXPECT_EQ(p.IptcInfo.Count(), 0);
  EXPECT_EQ(p.ImagingAnnotations.Count(), 0);
  EXPECT_TRUE(p.ExifThumbnailBlock.empty());
  // White point 1 and speed rating 0 are the very slots DisturbEverything writes, so a reset that
  // skipped these arrays would show up here.
  EXPECT_EQ(p.GetExifWhitePoint(1), 0.0);
  EXPECT_EQ(p.GetExifIsoSpeedRatings(0), 0);
}

// Sets every field the defaults table knows about to something else.
void DisturbEverything(TIOParams& p) {
  for (const NumericField& f : NumericDefaults()) {
    f.disturb(p);
    // Guards the reset test against passing for nothing: a field that never left its default would
    // look restored. ASSERT returns from this helper alone, so the calling test carries on with
    // the failure recorded.
    ASSERT_NE(f.read(p), f.expected) << f.name << " was not moved off its default";
  }
  for (const TextField& f : kTextDefaults) p.*f.member = "changed";
  for (const ColorField& f : kColorDefaults) p.*f.member = MakeRGB(1, 2, 3);
  // Slot 0 has a non-zero default and slot 5 a zero one, so the reset has to rewrite the first
  // entry and also clear the later ones.
  p.IcoSizes[0] = {16, 16};
  p.IcoSizes[5] = {32, 32};
  p.IcoBitCounts[0] = 4;
  p.IcoBitCounts[5] = 24;
  p.ColorMap.assign(4, MakeRGB(9, 9, 9));
  p.GifComments.push_back("gif");
  p.PnmComments.push_back("pnm");
  const uint8_t payload[] = {1, 2, 3};
  p.JpegMarkers.Append(225, payload, sizeof payload);
  p.IptcInfo.Add(2, 5, payload, sizeof payload);
  p.ImagingAnnotations.Add(payload, sizeof payload);
  p.SetExifWhitePoint(1, 0.3);
  p.SetExifIsoSpeedRatings(0, 100);
  p.TgaDateTime = -5;
}

TEST(IOParams, NewRecordHasDefaults) {
  TIOParams p;
  ExpectDefaults(p);
}

TEST(IOParams, ResetAllRestoresEveryDefault) {
  TIOParams p;
  DisturbEverything(p);
  p.ResetAll();
  ExpectDefaults(p);
  // Checked here and not in the tables because the default is the current day. DisturbEverything
  // stored -5, which no present date can equal, so a match proves that ResetAll wrote the field.
  EXPECT_EQ(p.TgaDateTime, TodayInDays());
}

// ExpectDefaults leaves these fields out because ResetAll does not touch them; zero is what
// construction alone must give.
TEST(IOParams, NewRecordWithoutOwnerHasNoSizeOrResolution) {
  TIOParams p(nullptr);
  EXPECT_EQ(p.OwnerIO, nullptr);
  EXPECT_EQ(p.ImageWidth, 0);
  EXPECT_EQ(p.ImageHeight, 0);
  EXPECT_EQ(p.ResolutionX, 0);
  EXPECT_EQ(p.ResolutionY, 0);
}

TEST(IOParams, ResetAllKeepsSizeResolutionAndJpegWarnings) {
  TIOParams p;
  p.ImageWidth = 640;
  p.ImageHeight = 480;
  // The two axes get different values, 300 and 150, so a mix-up of X and Y cannot go unnoticed.
  // After the reset the record holds 300 here while its EXIF mirror is back at 0.
  p.SetResolutionX(300);
  p.SetResolutionY(150);
  p.JpegWarningCount = 2;
  p.JpegWarningCode = 118;
  p.ResetAll();
  EXPECT_EQ(p.ImageWidth, 640);
  EXPECT_EQ(p.ImageHeight, 480);
  EXPECT_EQ(p.ResolutionX, 300);
  EXPECT_EQ(p.ResolutionY, 150);
  EXPECT_EQ(p.JpegWarningCount, 2);
  EXPECT_EQ(p.JpegWarningCode, 118);
  // The EXIF mirrors belong to the EXIF block, which is cleared.
  EXPECT_EQ(p.ExifResolutionX, 0.0);
  EXPECT_EQ(p.ExifResolutionY, 0.0);
}

// The four dummies serve as recognisable addresses and this test does not call them. Their
// signatures must match the slot types exactly, or the assignments below would not compile.
void DummyGifDecoder(TPxStream&, int32_t, int32_t, uint8_t*, bool) {}
void DummyGifEncoder(TPxStream&, int32_t, int32_t, int32_t, const uint8_t*, bool) {}
const uint8_t* DummyTiffDecoder(const uint8_t* data, size_t, int32_t, void**) { return data; }
void DummyTiffEncoder(const uint8_t*, int32_t, TPxStream*, void**) {}

TEST(IOParams, LzwCodersAreCopiedFromTheProcessSlotsOnReset) {
  // The engine's start-up has installed its coders; they come back after.
  const TGifLzwDecoder gifDecoder = DefaultGifLzwDecoder;
  const TGifLzwEncoder gifEncoder = DefaultGifLzwEncoder;
  const TTiffLzwDecoder tiffDecoder = DefaultTiffLzwDecoder;
  const TTiffLzwEncoder tiffEncoder = DefaultTiffLzwEncoder;
  TIOParams p;
  EXPECT_EQ(p.GifLzwDecoder, gifDecoder);
  EXPECT_EQ(p.TiffLzwEncoder, tiffEncoder);

  // Both ways of filling a record, ResetAll on an existing one and construction of a new one, have
  // to happen while the dummies are installed.
  DefaultGifLzwDecoder = DummyGifDecoder;
  DefaultGifLzwEncoder = DummyGifEncoder;
  DefaultTiffLzwDecoder = DummyTiffDecoder;
  DefaultTiffLzwEncoder = DummyTiffEncoder;
  p.ResetAll();
  TIOParams fresh;
  // The real coders go back before anything is checked. The records must therefore have copied the
  // pointers: one that looked at the slots on use would now show the real coders and fail.
  DefaultGifLzwDecoder = gifDecoder;
  DefaultGifLzwEncoder = gifEncoder;
  DefaultTiffLzwDecoder = tiffDecoder;
  DefaultTiffLzwEncoder = tiffEncoder;

  for (const TIOParams* r : {&p, &fresh}) {
    EXPECT_EQ(r->GifLzwDecoder, &DummyGifDecoder);
    EXPECT_EQ(r->GifLzwEncoder, &DummyGifEncoder);
    EXPECT_EQ(r->TiffLzwDecoder, &DummyTiffDecoder);
    EXPECT_EQ(r->TiffLzwEncoder, &DummyTiffEncoder);
  }
}

// Truncation differs from floor and from rounding: 299.9 gives 299, not 300, and -0.5 gives 0,
// where floor would give -1.
TEST(IOParams, ResolutionFromRealTruncatesTowardZero) {
  struct Case {
    double value;
    int32_t expected;
  };
  const Case cases[] = {{299.9, 299}, {72.0, 72}, {0.99, 0}, {-0.5, 0}, {-299.9, -299}};
  for (const Case& c : cases) {
    TIOParams p;
    p.SetResolutionXFromReal(c.value);
    // Y gets a value one higher, so a setter writing the wrong axis is seen: 72.0 must give X 72
    // and Y 73. For -299.9 the Y input is -298.9, which truncates to -298.
    p.SetResolutionYFromReal(c.value + 1.0);
    EXPECT_EQ(p.ResolutionX, c.expected) << c.value;
    // The EXIF mirror receives the truncated number, not the original one: 299.9 is stored as
    // 299.0.
    EXPECT_EQ(p.ExifResolutionX, static_cast<double>(c.expected)) << c.value;
    const int32_t y = static_cast<int32_t>(std::trunc(c.value + 1.0));
    EXPECT_EQ(p.ResolutionY, y) << c.value;
    EXPECT_EQ(p.ExifResolutionY, static_cast<double>(y)) << c.value;
  }
}

// SetOrientation writes the TIFF and the EXIF field together, while ClearExif takes back just the
// EXIF one. It becomes 0, not the 1 that is the TIFF default.
TEST(IOParams, ClearExifLeavesTiffOrientation) {
  TIOParams p;
  p.SetOrientation(6);
  EXPECT_EQ(p.TiffOrientation, 6);
  EXPECT_EQ(p.ExifOrientation, 6);
  p.ExifPresent = true;
  p.ExifModel = "camera";
  // Index 5 is the last of the six slots, so a clear that stops short of the end of the array is
  // caught.
  p.SetExifReferenceBlackWhite(5, 255.0);
  p.ClearExif();
  EXPECT_EQ(p.ExifOrientation, 0);
  EXPECT_EQ(p.TiffOrientation, 6);
  EXPECT_FALSE(p.ExifPresent);
  EXPECT_EQ(p.ExifModel, "");
  EXPECT_EQ(p.GetExifReferenceBlackWhite(5), 0.0);
}

// Between files the metadata has to go while chosen settings stay. Each setting below is given a
// value other than its default, since a field still at its default could not show whether it was
// reset.
TEST(IOParams, ResetPerFileClearsOnlyMetadata) {
  TIOParams p;
  p.JpegQuality = 95;
  p.GifVersion = "GIF87a";
  p.TiffCompression = 5;
  p.TgaGamma = 1.8;
  p.PngCompression = 9;
  p.IcoSizes[1] = {32, 32};
  p.SetResolutionX(200);
  p.SetOrientation(3);

  const uint8_t payload[] = {7, 8};
  p.IptcInfo.Add(2, 120, payload, sizeof payload);
  // Add has just raised the flag. It is lowered by hand so that the check after ResetPerFile
  // proves the clearing itself raises it again.
  p.IptcInfo.IptcChanged = false;
  p.ImagingAnnotations.Add(payload, sizeof payload);
  p.JpegMarkers.Append(254, payload, sizeof payload);
  p.ExifPresent = true;
  p.ExifMake = "maker";
  p.GifComments = {"a", "b"};
  p.PnmComments = {"c"};
  p.TiffDocumentName = "doc";
  p.TiffImageDescription = "desc";
  p.TiffPageName = "page";
  p.TgaImageId = "id";
  p.TgaAuthor = "me";
  p.TgaComments = "note";

  p.ResetPerFile();

  EXPECT_EQ(p.IptcInfo.Count(), 0);
  EXPECT_TRUE(p.IptcInfo.IptcChanged);
  EXPECT_EQ(p.ImagingAnnotations.Count(), 0);
  EXPECT_EQ(p.JpegMarkers.Count(), 0);
  EXPECT_FALSE(p.ExifPresent);
  EXPECT_EQ(p.ExifMake, "");
  // SetOrientation(3) filled both orientation fields; the EXIF one is wiped with its block and the
  // TIFF one keeps 3.
  EXPECT_EQ(p.ExifOrientation, 0);
  EXPECT_TRUE(p.GifComments.empty());
  EXPECT_TRUE(p.PnmComments.empty());
  for (const std::string* s : {&p.TiffDocumentName, &p.TiffImageDescription, &p.TiffPageName, &p.TgaImageId,
                               &p.TgaAuthor, &p.TgaComments})
    EXPECT_EQ(*s, "");

  EXPECT_EQ(p.JpegQuality, 95);
  EXPECT_EQ(p.GifVersion, "GIF87a");
  EXPECT_EQ(p.TiffCompression, 5);
  EXPECT_EQ(p.TgaGamma, 1.8);
  EXPECT_EQ(p.PngCompression, 9);
  EXPECT_EQ(p.IcoSizes[1].width, 32);
  EXPECT_EQ(p.ResolutionX, 200);
  EXPECT_EQ(p.TiffOrientation, 3);
}

// An index outside the array must be harmless both ways: a write is ignored and a read returns 0.
// The nearest bad indexes are tried, -1 and the size itself.
TEST(IOParams, IndexedExifAccessorsStayInBounds) {
  struct Slot {
    const char* name;
    int size;
    std::function<double(const TIOParams&, int)> get;
    std::function<void(TIOParams&, int, double)> set;
  };
  // Member function pointers fit std::function directly, with the record as first argument. The
  // speed ratings hold integers, so lambdas convert them to and from double.
  const Slot slots[] = {
      {"WhitePoint", 2, &TIOParams::GetExifWhitePoint, &TIOParams::SetExifWhitePoint},
      {"PrimaryChromaticities", 6, &TIOParams::GetExifPrimaryChromaticities,
       &TIOParams::SetExifPrimaryChromaticities},
      {"YCbCrCoefficients", 3, &TIOParams::GetExifYCbCrCoefficients, &TIOParams::SetExifYCbCrCoefficients},
      {"ReferenceBlackWhite", 6, &TIOParams::GetExifReferenceBlackWhite,
       &TIOParams::SetExifReferenceBlackWhite},
      {"IsoSpeedRatings", 2, [](const TIOParams& p, int i) { return double(p.GetExifIsoSpeedRatings(i)); },
       [](TIOParams& p, int i, double v) { p.SetExifIsoSpeedRatings(i, static_cast<int32_t>(v)); }},
  };
  for (const Slot& s : slots) {
    TIOParams p;
    // Each slot gets its own non-zero value, 10, 11 and so on. A stray write of 99, or one that
    // landed in a neighbour, then changes a value that is read back below.
    for (int i = 0; i < s.size; ++i) s.set(p, i, 10 + i);
    s.set(p, -1, 99);
    s.set(p, s.size, 99);
    for (int i = 0; i < s.size; ++i) EXPECT_EQ(s.get(p, i), 10 + i) << s.name << " " << i;
    EXPECT_EQ(s.get(p, -1), 0) << s.name;
    EXPECT_EQ(s.get(p, s.size), 0) << s.name;
  }
}

TEST(PxDate, DaysSinceTheLastDayOf1899) {
  struct Case {
    int year;
    unsigned month, day;
    double days;
  };
  // Day 0 is 30 December 1899, and earlier dates are negative. 1 January 1900 is 2, and 1 March
  // 1900 is 2 + 31 + 28 = 61, because 1900 had no 29 February.
  const Case cases[] = {
      {1899, 12, 30, 0}, {1899, 12, 29, -1}, {1900, 1, 1, 2}, {1900, 3, 1, 61}, {2000, 1, 1, 36526},
      {2024, 2, 29, 45351},
  };
  for (const Case& c : cases) EXPECT_EQ(DateToDays(c.year, c.month, c.day), c.days) << c.year << "-" << c.month;
}

TEST(PxDate, TodayIsAWholeDayNearTheClock) {
  const double today = TodayInDays();
  EXPECT_EQ(today, std::floor(today));
  // 25569 is 1 January 1970; local time may be a day either side of UTC.
  const double utcDays = std::floor(static_cast<double>(std::time(nullptr)) / 86400.0) + 25569;
  EXPECT_LE(std::fabs(today - utcDays), 1.0);
}

}  // namespace
