// Reading each output back before it takes its name: a writer that writes
// another size, or other pixels in a lossless format, fails the entry, and
// the original is never deleted on the strength of such a file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/batchstate.h"
#include "app/convertfile.h"
#include "app/convsettings.h"
#include "app/imageengine.h"
#include "core/ioparams.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

// An "image" file is the text "img WIDTH HEIGHT PIXELS [FLAW]"; its writer
// copies it, spoilt as FLAW says.
class TextJob final : public IImageJob {
 public:
  // The result depends on the first word alone, so a file starting with "junk" counts as
  // unreadable. For "img 4 3 abcd wrong-size" the size is 4 x 3, the pixels are "abcd" and the
  // flaw is the last word. Files written by Save carry no flaw word.
  bool Load(const fs::path& path) override {
    std::istringstream in(ReadText(path));
    std::string magic;
    in >> magic >> params_.ImageWidth >> params_.ImageHeight >> pixels_ >> flaw_;
    return magic == "img";
  }
  TIOParams& Params() override { return params_; }
  // The conversions leave the text alone, so a difference in pixels can come only from the flaw.
  void ConvertToBWOrdered() override {}
  void ConvertToColors(int) override {}
  void ConvertToGray() override {}
  bool Orient() override { return true; }
  // The flaw goes into local copies and success is reported regardless. The job still describes
  // the good picture while the file holds another: width 5 in place of 4, or "abcdx" in place of
  // "abcd". Only reading the file back can reveal it.
  bool Save(int32_t, const fs::path& path) override {
    int32_t width = params_.ImageWidth;
    std::string pixels = pixels_;
    if (flaw_ == "wrong-size") ++width;
    if (flaw_ == "wrong-pixels") pixels += "x";
    std::ofstream(path, std::ios::binary) << (flaw_ == "unreadable" ? "junk" : "img") << " " << width << " "
                                          << params_.ImageHeight << " " << pixels;
    return true;
  }
  // Empty, so the reason checked in the test cannot have come from the job.
  std::string ErrorMessage() override { return {}; }
  std::string LoadWarning() override { return {}; }
  // The text serves as its own digest, so different pixels cannot share one.
  std::string PixelDigest() override { return pixels_; }

 private:
  TIOParams params_;
  std::string pixels_, flaw_;
};

class TextEngine final : public IImageEngine {
 public:
  std::unique_ptr<IImageJob> NewJob() override { return std::make_unique<TextJob>(); }
  bool IsKnownFileExtension(const fs::path&) override { return true; }
  // The answer is the same for any file; the output format under test is set in the batch state.
  int32_t DetectFormat(const fs::path&) override { return 5; }
  std::string FormatName(int32_t) override { return "text"; }
};

// One lossless and one lossy format: spoilt pixels must fail the first but pass for the second,
// where changed pixels are normal. A wrong size must fail both.
constexpr int kPng = 12, kJpeg = 1;

TEST(Verify, OnlyAnOutputReadBackAsWrittenIsKeptAndLetsTheOriginalGo) {
  struct Case {
    const char* flaw;
    int format;
    bool verify, deleteOriginals;
    bool kept;  // converted, output in place
  };
  const Case cases[] = {
      {"none", kPng, true, false, true},         {"none", kPng, true, true, true},
      {"wrong-size", kPng, true, false, false},  {"wrong-size", kJpeg, true, true, false},
      {"wrong-pixels", kPng, true, true, false}, {"wrong-pixels", kJpeg, true, false, true},
      {"unreadable", kPng, true, false, false},  {"unreadable", kPng, true, true, false},
      {"wrong-size", kPng, false, true, true},  // not asked: the writer is trusted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flaw) + " format " + std::to_string(c.format) + (c.verify ? " verify" : "") +
                 (c.deleteOriginals ? " delete" : ""));
    // A new folder for each case, so the file counts below see nothing left over from the one
    // before.
    ScratchDir dir;
    const fs::path source = dir / "in.img", output = dir / "out" / "in.out";
    // The flaw travels inside the source file: the job that loads it spoils what it then saves.
    WriteText(source, std::string("img 4 3 abcd ") + c.flaw);
    fs::create_directories(output.parent_path());
    TextEngine engine;
    BatchRunState state;
    state.OutputFormatIndex = static_cast<uint8_t>(c.format);
    state.Verify = c.verify;
    state.DeleteOriginals = c.deleteOriginals;
    const EntryResult r = ConvertFile(engine, source, output, state, ConversionSettings{});
    EXPECT_EQ(r.outcome == TEntryOutcome::Converted, c.kept) << r.reason;
    EXPECT_EQ(fs::exists(output), c.kept);
    // The source lies one folder up and is not counted here.
    EXPECT_EQ(FileNames(output.parent_path()).size(), c.kept ? 1u : 0u) << "no temporary file stays";
    // The original may disappear only when deletion was asked for and the output was kept; after a
    // failed check it must still be there.
    EXPECT_EQ(fs::exists(source), !(c.kept && c.deleteOriginals));
    // Stays false for the row that did not ask for the check, though its output is kept.
    EXPECT_EQ(r.verified, c.kept && c.verify);
    if (!c.kept) EXPECT_NE(r.reason.find("read back"), std::string::npos) << r.reason;
  }
}

}  // namespace
