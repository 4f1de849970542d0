#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/batchstate.h"
#include "app/convertfile.h"
#include "app/convsettings.h"
#include "app/outformats.h"
#include "fakeengine.h"

namespace fs = std::filesystem;

namespace {

// The format step of one format and colour mode on a freshly loaded image.
struct StepCase {
  const char* what;
  int format;
  TColorMode mode;
  std::function<void(ConversionSettings&)> configure;
  std::vector<std::string> ops;  // colour operations, in order
  int bits, count;
  std::function<void(const TIOParams&)> check;  // further parameters, may be empty
};

class FormatSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(FormatSteps, ConvertColoursAndSetSaveParameters) {
  const StepCase& c = GetParam();
  ConversionSettings settings;
  if (c.configure) c.configure(settings);
  FakeJob job;
  job.Params().SampleBits = 8;
  job.Params().SampleCount = 3;
  ApplyFormatStep(job, c.format, c.mode, settings);
  EXPECT_EQ(job.ops, c.ops);
  EXPECT_EQ(job.Params().SampleBits, c.bits);
  EXPECT_EQ(job.Params().SampleCount, c.count);
  if (c.check) c.check(job.Params());
}

std::string CaseName(const ::testing::TestParamInfo<StepCase>& info) { return info.param.what; }

INSTANTIATE_TEST_SUITE_P(
    Table, FormatSteps,
    ::testing::Values(
        StepCase{"TiffHuffmanForcesBlackAndWhite", 14, cmTrueColor, [](auto& s) { s.TiffCompress = 1; }, {"bw"}, 1, 1,
                 [](const TIOParams& p) { EXPECT_EQ(p.TiffCompression, 1); }},
        StepCase{"TiffCcitt4AfterColourReduction", 14, cmColors256, [](auto& s) { s.TiffCompress = 3; },
                 {"colors256", "bw"}, 1, 1, [](const TIOParams& p) { EXPECT_EQ(p.TiffCompression, 4); }},
        StepCase{"TiffLzwCmyk", 14, cmColors16, [](auto& s) { s.TiffColor = 1; }, {"colors16"}, 4, 1,
                 [](const TIOParams& p) {
                   EXPECT_EQ(p.TiffCompression, 5);
                   EXPECT_EQ(p.TiffPhotometric, 5);
                 }},
        StepCase{"TiffDeflateTrueColour", 14, cmTrueColor, [](auto& s) { s.TiffCompress = 6; }, {}, 8, 3,
                 [](const TIOParams& p) { EXPECT_EQ(p.TiffCompression, 10); }},
        StepCase{"TiffUncompressedTrueColour", 14, cmTrueColor, [](auto& s) { s.TiffCompress = 5; }, {}, 8, 3,
                 [](const TIOParams& p) {
                   EXPECT_EQ(p.TiffCompression, 0);
                   EXPECT_EQ(p.TiffPhotometric, 2);
                 }},
        StepCase{"BmpRleWinsOverBlackAndWhite", 20, cmBlackWhite, [](auto& s) { s.BmpEncode = 1; }, {"colors256"}, 8,
                 1, [](const TIOParams& p) { EXPECT_TRUE(p.BmpCompressed); }},
        StepCase{"BmpBlackAndWhite", 20, cmBlackWhite, nullptr, {"bw"}, 1, 1,
                 [](const TIOParams& p) {
                   EXPECT_FALSE(p.BmpCompressed);
                   EXPECT_EQ(p.BmpVersion, 1);
                 }},
        StepCase{"DibReadsTheDibSection", 21, cmTrueColor,
                 [](auto& s) {
                   s.DibFormat = "O";
                   s.BmpEncode = 1;
                 },
                 {}, 8, 3, [](const TIOParams& p) {
                   EXPECT_EQ(p.BmpVersion, 3);
                   EXPECT_FALSE(p.BmpCompressed);
                 }},
        StepCase{"TargaGreyIsWrittenAs24Bit", 15, cmGrayscale, nullptr, {"gray"}, 8, 3,
                 [](const TIOParams& p) { EXPECT_TRUE(p.TgaCompressed); }},
        StepCase{"Targa256IsColourMapped", 19, cmColors256, [](auto& s) { s.TgaCompress = 0; }, {"colors256"}, 8, 1,
                 [](const TIOParams& p) { EXPECT_FALSE(p.TgaCompressed); }},
        StepCase{"Gif256LeavesReductionToTheWriter", 0, cmColors256, nullptr, {}, 8, 1,
                 [](const TIOParams& p) {
                   EXPECT_EQ(p.GifVersion, "GIF89a");
                   EXPECT_FALSE(p.GifHasTransparentColor);
                 }},
        StepCase{"Gif16", 0, cmColors16, [](auto& s) { s.GifVersion = 87; }, {"colors16"}, 4, 1,
                 [](const TIOParams& p) { EXPECT_EQ(p.GifVersion, "GIF87a"); }},
        StepCase{"GifTransparentColourIsAWindowsColourValue", 0, cmBlackWhite,
                 [](auto& s) {
                   s.GifTransparent = 1;
                   s.GifColor = 255;
                 },
                 {"bw"}, 1, 1, [](const TIOParams& p) {
                   EXPECT_TRUE(p.GifHasTransparentColor);
                   EXPECT_EQ(p.GifTransparentColor, MakeRGB(255, 0, 0));
                 }},
        StepCase{"JpegCompress0IsQuality100", 3, cmTrueColor, [](auto& s) { s.JpegCompress = 0; }, {}, 8, 3,
                 [](const TIOParams& p) {
                   EXPECT_EQ(p.JpegQuality, 100);
                   EXPECT_EQ(p.JpegSmoothing, 10);
                 }},
        StepCase{"JpegCompress100IsQuality0", 1, cmGrayscale, [](auto& s) { s.JpegCompress = 100; }, {"gray"}, 8, 3,
                 [](const TIOParams& p) { EXPECT_EQ(p.JpegQuality, 0); }},
        StepCase{"Jpeg2000Rate75", 6, cmTrueColor, nullptr, {}, 8, 3,
                 [](const TIOParams& p) { EXPECT_DOUBLE_EQ(p.J2kRate, 0.05); }},
        StepCase{"Jpeg2000Rate99", 5, cmTrueColor, [](auto& s) { s.Jpeg2000Compress = 99; }, {}, 8, 3,
                 [](const TIOParams& p) { EXPECT_DOUBLE_EQ(p.J2kRate, 0.002); }},
        StepCase{"Jpeg2000Rate1", 8, cmGrayscale, [](auto& s) { s.Jpeg2000Compress = 1; }, {"gray"}, 8, 3,
                 [](const TIOParams& p) { EXPECT_DOUBLE_EQ(p.J2kRate, 0.198); }},
        StepCase{"Jpeg2000Lossless", 4, cmTrueColor, [](auto& s) { s.Jpeg2000Compress = 0; }, {}, 8, 3,
                 [](const TIOParams& p) { EXPECT_EQ(p.J2kRate, 1.0); }},
        StepCase{"PngGreyIsOneSample", 12, cmGrayscale, nullptr, {"gray"}, 8, 1,
                 [](const TIOParams& p) {
                   EXPECT_EQ(p.PngFilter, 2);
                   EXPECT_EQ(p.PngCompression, 5);
                 }},
        StepCase{"Png16IsReducedThenWrittenAsRgb", 12, cmColors16, nullptr, {"colors16"}, 4, 3, nullptr},
        StepCase{"PbmIsAlwaysBlackAndWhite", 10, cmTrueColor, nullptr, {"bw"}, 1, 1, nullptr},
        StepCase{"PgmIsAlwaysGrey", 11, cmTrueColor, nullptr, {"gray"}, 8, 1, nullptr},
        StepCase{"PpmIsAlwaysRgb", 13, cmGrayscale, nullptr, {}, 8, 3, nullptr},
        StepCase{"PcxVersionFromTheSettings", 9, cmBlackWhite, [](auto& s) { s.PcxVersion = 2; }, {"bw"}, 1, 1,
                 [](const TIOParams& p) { EXPECT_EQ(p.PcxVersion, 2); }},
        StepCase{"Rle16", 23, cmColors16, nullptr, {"colors16"}, 4, 1,
                 [](const TIOParams& p) {
                   EXPECT_TRUE(p.BmpCompressed);
                   EXPECT_EQ(p.BmpVersion, 1);
                 }},
        StepCase{"IconListOfFiveSizes", 22, cmTrueColor, nullptr, {}, 8, 3,
                 [](const TIOParams& p) {
                   const int sides[] = {255, 128, 64, 32, 16, 0};
                   for (int i = 0; i < 6; ++i) {
                     EXPECT_EQ(p.IcoSizes[i].width, sides[i]);
                     EXPECT_EQ(p.IcoSizes[i].height, sides[i]);
                     EXPECT_EQ(p.IcoBitCounts[i], i < 5 ? 24 : 0);
                   }
                 }}),
    CaseName);

class ConvertOneFile : public ::testing::Test {
 protected:
  void SetUp() override {
    state.DestinationFolder = out.path();
    state.OutputFormatIndex = 20;  // bmp
  }
  EntryResult Convert(const fs::path& source, const fs::path& output) {
    return ConvertFile(engine, source, output, state, settings);
  }
  FakeEngine engine;
  ConversionSettings settings;
  BatchRunState state;
  ScratchDir in, out;
};

TEST_F(ConvertOneFile, AFailedSaveLeavesTheOldTargetAndNoPartialFile) {
  struct Case {
    const char* source;
    const char* reason;
  };
  for (const Case& c : {Case{"IMG save-fails", "disk full"}, Case{"IMG save-throws", "encoder raised"}}) {
    WriteText(in / "a.png", c.source);
    WriteText(out / "a.bmp", "the old picture");
    EntryResult r = Convert(in / "a.png", out / "a.bmp");
    EXPECT_EQ(r.outcome, TEntryOutcome::Failed) << c.source;
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(ReadText(out / "a.bmp"), "the old picture") << c.source;
    EXPECT_EQ(FileNames(out.path()), std::vector<std::string>{"a.bmp"}) << c.source;
  }
}

TEST_F(ConvertOneFile, AFailedSaveIsReportedUnderTheOutputName) {
  // The engine writes a hidden temporary file; the reason names the output.
  WriteText(in / "a.png", "IMG save-names");
  EntryResult r = Convert(in / "a.png", out / "a.bmp");
  EXPECT_EQ(r.outcome, TEntryOutcome::Failed);
  EXPECT_EQ(r.reason, "Cannot write \"" + (out / "a.bmp").string() + "\" (disk full)");
}

TEST_F(ConvertOneFile, ASuccessfulSaveReplacesTheTargetThroughATemporaryFile) {
  WriteText(in / "a.png", "IMG sunset");
  WriteText(out / "a.bmp", "the old picture");
  EntryResult r = Convert(in / "a.png", out / "a.bmp");
  ASSERT_EQ(r.outcome, TEntryOutcome::Converted) << r.reason;
  EXPECT_EQ(r.output, out / "a.bmp");
  // Written beside the target under another name, keeping the extension.
  ASSERT_EQ(engine.saves.paths.size(), 1u);
  const fs::path& written = engine.saves.paths[0];
  EXPECT_EQ(written.parent_path(), out.path());
  EXPECT_NE(written.filename(), "a.bmp");
  EXPECT_EQ(written.extension(), ".bmp");
  EXPECT_EQ(ReadText(out / "a.bmp"), "converted IMG sunset format5 bits8 count3");
  EXPECT_EQ(FileNames(out.path()), std::vector<std::string>{"a.bmp"});
}

// A picture with an orientation tag is turned upright (before the colour
// step) for a format that cannot write the tag, and for every format when
// the run asks for it; a turn that fails fails the file.
TEST_F(ConvertOneFile, OrientationTagKeptOrPixelsTurned) {
  struct Case {
    const char* source;
    const char* extension;
    bool autoOrient;
    const char* expected;  // the output, or the reason of the failure
  } cases[] = {
      {"IMG orientation6 exif", "jpg", false, "converted IMG orientation6 exif format3 bits8 count3"},
      {"IMG orientation6 exif", "tif", false, "converted IMG orientation6 exif format1 bits8 count3"},
      {"IMG orientation6", "tif", false, "converted IMG orientation6 format1 bits8 count3"},
      {"IMG orientation6", "jpg", false, "converted IMG orientation6 format3 bits8 count3 orient6"},
      {"IMG orientation6 exif", "png", false, "converted IMG orientation6 exif format8 bits8 count3 orient6"},
      {"IMG orientation6 exif", "gif", false, "converted IMG orientation6 exif format2 bits8 count1 orient6"},
      {"IMG orientation6 exif", "jpg", true, "converted IMG orientation6 exif format3 bits8 count3 orient6"},
      {"IMG exif", "png", true, "converted IMG exif format8 bits8 count3"},
      {"IMG orientation6 orient-fails", "png", false, "cannot turn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.extension + (c.autoOrient ? ", auto-orient" : ""));
    ScratchDir to;
    state.OutputFormatIndex = static_cast<uint8_t>(*OutputFormatFromExtension(c.extension));
    state.ColorMode = DefaultColorModeOf(kOutputFormats[state.OutputFormatIndex].colorList);
    state.AutoOrient = c.autoOrient;
    WriteText(in / "a.bmp", c.source);
    const fs::path output = to / (std::string("a.") + c.extension);
    EntryResult r = ConvertFile(engine, in / "a.bmp", output, state, settings);
    if (r.outcome == TEntryOutcome::Failed) {
      EXPECT_EQ(r.reason, c.expected);
      EXPECT_TRUE(FileNames(to.path()).empty());
    } else {
      ASSERT_EQ(r.outcome, TEntryOutcome::Converted) << r.reason;
      EXPECT_EQ(ReadText(output), c.expected);
    }
  }
}

TEST_F(ConvertOneFile, TheSourceIsDeletedOnlyAfterACleanConversion) {
  state.DeleteOriginals = true;
  struct Case {
    const char* source;
    TEntryOutcome outcome;
    const char* reason;
    const char* warning;
    bool sourceRemains;
  };
  const Case cases[] = {
      {"IMG fine", TEntryOutcome::Converted, "", "", false},
      // Written, but from data that ended early: the original is the only
      // whole copy.
      {"IMG load-warns", TEntryOutcome::Converted, "", "data ended early; the original was kept", true},
      {"IMG load-fails", TEntryOutcome::Failed, "bad header", "", true},
      {"IMG load-throws", TEntryOutcome::Failed, "decoder raised", "", true},
      {"IMG save-fails", TEntryOutcome::Failed, "disk full", "", true},
      {"IMG save-throws", TEntryOutcome::Failed, "encoder raised", "", true},
  };
  for (const Case& c : cases) {
    WriteText(in / "a.png", c.source);
    fs::remove(out / "a.bmp");
    EntryResult r = Convert(in / "a.png", out / "a.bmp");
    EXPECT_EQ(r.outcome, c.outcome) << c.source;
    EXPECT_EQ(r.reason, c.reason) << c.source;
    EXPECT_EQ(r.warning, c.warning) << c.source;
    EXPECT_EQ(fs::exists(in / "a.png"), c.sourceRemains) << c.source;
    EXPECT_EQ(r.sourceDeleted, !c.sourceRemains) << c.source;
    EXPECT_EQ(fs::exists(out / "a.bmp"), c.outcome == TEntryOutcome::Converted) << c.source;
  }
  // Without the delete choice the warning is the engine's alone.
  state.DeleteOriginals = false;
  WriteText(in / "a.png", "IMG load-warns");
  EXPECT_EQ(Convert(in / "a.png", out / "a.bmp").warning, "data ended early");
}

TEST_F(ConvertOneFile, AFileConvertedOntoItselfIsNotDeleted) {
  state.DeleteOriginals = true;
  state.DestinationFolder = in.path();
  WriteText(in / "a.bmp", "IMG itself");
  // The same file reached through another spelling of its path.
  EntryResult r = Convert(in / "a.bmp", in / "." / "a.bmp");
  ASSERT_EQ(r.outcome, TEntryOutcome::Converted) << r.reason;
  EXPECT_FALSE(r.sourceDeleted);
  EXPECT_EQ(r.warning, "");
  EXPECT_EQ(ReadText(in / "a.bmp"), "converted IMG itself format5 bits8 count3");
  EXPECT_EQ(FileNames(in.path()), std::vector<std::string>{"a.bmp"});
}

TEST_F(ConvertOneFile, AWarnedLoadNeverReplacesItsOwnSource) {
  // Through a linked folder and through the same name: either way the
  // output would take the place of the original it was read from.
  state.DeleteOriginals = true;
  fs::create_symlink(in.path(), out / "linked");
  for (const fs::path& output : {out / "linked" / "a.bmp", in / "a.bmp"}) {
    for (const std::string& name : FileNames(in.path())) fs::remove(in / name);
    WriteText(in / "a.bmp", "IMG load-warns");
    EntryResult r = Convert(in / "a.bmp", output);
    ASSERT_EQ(r.outcome, TEntryOutcome::Converted) << r.reason;
    EXPECT_EQ(r.output, output.parent_path() / "a~1.bmp");
    EXPECT_EQ(r.warning, "data ended early; the original was kept");
    EXPECT_FALSE(r.sourceDeleted);
    EXPECT_EQ(ReadText(in / "a.bmp"), "IMG load-warns");
    EXPECT_EQ(ReadText(in / "a~1.bmp"), "converted IMG load-warns format5 bits8 count3");
  }
}

TEST_F(ConvertOneFile, AFileWrittenForAnotherEntryIsNeverReplaced) {
  // Two sources whose outputs are one file under two names (a case-blind
  // file system, a bind mount): the second gets a numbered name, even
  // when overwriting is on.
  state.OverwriteExisting = true;
  state.DeleteOriginals = true;
  WriteText(in / "a.png", "IMG first");
  WriteText(in / "a.gif", "IMG second");
  fs::create_symlink(out.path(), in / "again");
  ASSERT_EQ(Convert(in / "a.png", out / "a.bmp").output, out / "a.bmp");
  EntryResult r = Convert(in / "a.gif", in / "again" / "a.bmp");
  ASSERT_EQ(r.outcome, TEntryOutcome::Converted) << r.reason;
  EXPECT_EQ(r.output, in / "again" / "a~1.bmp");
  EXPECT_TRUE(r.sourceDeleted);
  EXPECT_EQ(ReadText(out / "a.bmp"), "converted IMG first format5 bits8 count3");
  EXPECT_EQ(ReadText(out / "a~1.bmp"), "converted IMG second format5 bits8 count3");
  // A file of that name from before the run is replaced, as asked.
  WriteText(out / "b.bmp", "old");
  WriteText(in / "b.png", "IMG third");
  EXPECT_EQ(Convert(in / "b.png", out / "b.bmp").output, out / "b.bmp");
  EXPECT_EQ(ReadText(out / "b.bmp"), "converted IMG third format5 bits8 count3");
}

}  // namespace
