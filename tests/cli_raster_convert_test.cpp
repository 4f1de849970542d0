// The command-line converter with the PCX, PNM, Targa and icon outputs, and
// with those formats as sources: every output is recognised by its content
// and loads with the size and samples the conversion promised.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/imageengine.h"
#include "clirun.h"
#include "core/ioparams.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = fs::path(PXM_CORPUS_DIR);

// What ProbeFile finds out about one file. The sizes are copied whether or not the load worked, so
// check loaded before trusting them.
struct Probe {
  bool loaded = false;
  int32_t format = 0;
  int width = 0, height = 0, bits = 0, count = 0;
};

// Recognition and loading are two separate calls on the engine, so a file can pass one and fail
// the other. The probe runs inside the test process and reads what the converter left on disk.
Probe ProbeFile(const fs::path& file) {
  auto engine = MakeImageEngine();
  Probe p;
  p.format = engine->DetectFormat(file);
  auto job = engine->NewJob();
  p.loaded = job->Load(file);
  p.width = job->Params().ImageWidth;
  p.height = job->Params().ImageHeight;
  p.bits = job->Params().SampleBits;
  p.count = job->Params().SampleCount;
  return p;
}

TEST(CliRasterConvert, EveryRasterOutputIsRecognisedAndLoads) {
  ScratchDir dir;
  fs::copy_file(kCorpus / "bmp" / "g" / "rgb24.bmp", dir / "picture.bmp");
  // bits is per sample and count is samples per pixel: 8 and 3 make a 24-bit pixel, 1 and 1 a
  // black and white one. The pbm, pgm and ppm rows share ffPnm, so only these two numbers tell
  // them apart. The ico row expects 255 by 255, not the 127 by 64 of the other rows.
  struct Case {
    const char* format;
    int32_t fileFormat;
    int width, height, bits, count;
  } cases[] = {
      {"pcx", ffPcx, 127, 64, 8, 3},  {"pbm", ffPnm, 127, 64, 1, 1}, {"pgm", ffPnm, 127, 64, 8, 1},
      {"ppm", ffPnm, 127, 64, 8, 3},  {"tga", ffTga, 127, 64, 8, 3}, {"icb", ffTga, 127, 64, 8, 3},
      {"pix", ffTga, 127, 64, 8, 3},  {"vda", ffTga, 127, 64, 8, 3}, {"vst", ffTga, 127, 64, 8, 3},
      {"ico", ffIco, 255, 255, 8, 3},
  };
  for (const Case& c : cases) {
    const std::string dest = std::string("OUT-") + c.format;
    CliResult r = RunCli({"convert", "--format", c.format, "--dest", dest, "picture.bmp"}, dir.path());
    EXPECT_EQ(r.status, 0) << c.format << ": " << r.err;
    const fs::path out = dir / dest / (std::string("picture.") + c.format);
    // A missing output ends the whole test here, before the probe, so later rows are not tried.
    // The EXPECT checks below let the loop go on.
    ASSERT_TRUE(fs::exists(out)) << out;
    const Probe p = ProbeFile(out);
    EXPECT_TRUE(p.loaded) << c.format;
    EXPECT_EQ(p.format, c.fileFormat) << c.format;
    EXPECT_EQ(p.width, c.width) << c.format;
    EXPECT_EQ(p.height, c.height) << c.format;
    EXPECT_EQ(p.bits, c.bits) << c.format;
    EXPECT_EQ(p.count, c.count) << c.format;
  }
}

TEST(CliRasterConvert, ColourModesReachThePcxAndTargaWriters) {
  ScratchDir dir;
  fs::copy_file(kCorpus / "bmp" / "g" / "rgb24.bmp", dir / "picture.bmp");
  // The mode decides the depth: 16 colours need one sample of 4 bits, 256 need one of 8. Without a
  // mode, the test above expects three samples of 8 bits from the same picture.
  struct Case {
    const char* format;
    const char* mode;
    int bits, count;
  } cases[] = {{"pcx", "bw", 1, 1}, {"pcx", "16", 4, 1}, {"pcx", "256", 8, 1}, {"tga", "256", 8, 1}};
  for (const Case& c : cases) {
    // The mode is part of the folder name because three rows would otherwise all write picture.pcx
    // to the same place.
    const std::string dest = std::string("OUT-") + c.format + c.mode;
    CliResult r =
        RunCli({"convert", "--format", c.format, "--color-mode", c.mode, "--dest", dest, "picture.bmp"}, dir.path());
    EXPECT_EQ(r.status, 0) << c.format << " " << c.mode << ": " << r.err;
    const Probe p = ProbeFile(dir / dest / (std::string("picture.") + c.format));
    EXPECT_TRUE(p.loaded) << c.format << " " << c.mode;
    EXPECT_EQ(p.bits, c.bits) << c.format << " " << c.mode;
    EXPECT_EQ(p.count, c.count) << c.format << " " << c.mode;
  }
}

// Sources of every one of these formats convert; a damaged one fails alone.
TEST(CliRasterConvert, RasterSourcesConvertAndADamagedOneFailsAlone) {
  ScratchDir dir;
  const std::vector<std::string> sources = {
      "pcx/zigimg/test-bpp8.pcx", "pcx/twelvemonkeys/rose.pcx", "tga/pillow-common/200x32_rgba_tl_rle.tga",
      "pnm/zigimg/ppm_ascii_rgb24.ppm", "pnm/libtiff/miniswhite-1c-1b.pbm", "ico/image-rs/smile.ico",
      "ico/pillow/deerstalker.cur"};
  std::vector<std::string> args = {"convert", "--format", "bmp", "--dest", "OUT"};
  for (const std::string& s : sources) {
    // The corpus subfolders are dropped, so the file names must differ: copy_file throws when its
    // target exists. Their stems must differ too, since each source is looked up later as
    // OUT/stem.bmp.
    const fs::path local = dir / fs::path(s).filename();
    fs::copy_file(kCorpus / s, local);
    args.push_back(local.filename().string());
  }
  // The first 3000 bytes keep the start of the file but not all its pixels: 200 by 32 at 3 bytes
  // each would take 19200.
  WriteText(dir / "broken.tga", ReadText(kCorpus / "tga/pillow-common/200x32_rgb_bl_raw.tga").substr(0, 3000));
  args.push_back("broken.tga");
  CliResult r = RunCli(args, dir.path());
  // One failure is enough for status 1, even though the other seven files convert.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("broken.tga: failed: The Targa file ends before its image is complete"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Converted 7 of 8"), std::string::npos) << r.out;
  for (const std::string& s : sources) {
    // Both .ico and .cur sources end up under the new extension: deerstalker.cur is expected as
    // OUT/deerstalker.bmp.
    const fs::path out = dir / "OUT" / fs::path(s).filename().replace_extension(".bmp");
    const Probe p = ProbeFile(out);
    EXPECT_TRUE(p.loaded) << out;
    EXPECT_EQ(p.format, ffBmp) << out;
  }
}

}  // namespace
