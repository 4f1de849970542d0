#include "app/convertfile.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "app/batchstate.h"
#include "app/convsettings.h"
#include "app/imageengine.h"
#include "app/outputnaming.h"
#include "app/tempfile.h"
#include "core/ioparams.h"

namespace fs = std::filesystem;

namespace {

// SampleBits after a colour mode's conversion; 0 leaves it as it is.
int BitsOf(TColorMode mode) {
  switch (mode) {
    case cmBlackWhite: return 1;
    case cmColors16: return 4;
    case cmColors256:
    case cmGrayscale: return 8;
    default: return 0;
  }
}

void SetBitsOf(TIOParams& p, TColorMode mode) {
  if (int bits = BitsOf(mode)) p.SampleBits = bits;
}

// TIFF/Compress setting -> TiffCompression value.
constexpr uint8_t kTiffCompression[] = {5, 1, 3, 4, 8, 0};

void GifStep(IImageJob& job, TColorMode mode, const ConversionSettings& s) {
  TIOParams& p = job.Params();
  p.GifVersion = s.GifVersion == 87 ? "GIF87a" : "GIF89a";
  p.GifInterlaced = s.GifInterlaced != 0;
  p.GifHasTransparentColor = s.GifTransparent != 0;
  if (p.GifHasTransparentColor) {
    const uint32_t c = static_cast<uint32_t>(s.GifColor);
    p.GifTransparentColor = MakeRGB(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }
  // 256 colours: the GIF writer builds its palette itself.
  if (mode != cmColors256) ApplyColorMode(job, mode, false);
  SetBitsOf(p, mode);
  p.SampleCount = 1;
}

void TiffStep(IImageJob& job, TColorMode mode, const ConversionSettings& s) {
  ApplyColorMode(job, mode, true);
  TIOParams& p = job.Params();
  const uint8_t setting = std::min<uint8_t>(s.TiffCompress, 5);
  p.TiffCompression = kTiffCompression[setting];
  if (setting >= 1 && setting <= 3) {
    // The CCITT codings hold black and white only, whatever the colour mode.
    job.ConvertToBWOrdered();
    p.SampleBits = 1;
    p.SampleCount = 1;
  }
  p.TiffPhotometric = s.TiffColor == 1 ? 5 : 2;
}

void BmpStep(IImageJob& job, TColorMode mode, const std::string& format, uint8_t encode) {
  TIOParams& p = job.Params();
  p.BmpVersion = format == "O" ? 3 : 1;
  p.BmpCompressed = false;
  if (encode == 1) {
    // RLE holds at most 256 colours, whatever the colour mode.
    p.BmpCompressed = true;
    job.ConvertToColors(256);
    p.SampleBits = 8;
    p.SampleCount = 1;
  } else {
    ApplyColorMode(job, mode, true);
  }
}

void IcoStep(TIOParams& p) {
  constexpr int kSides[] = {255, 128, 64, 32, 16};
  p.IcoSizes.fill({});
  p.IcoBitCounts.fill(0);
  for (size_t i = 0; i < std::size(kSides); ++i) {
    p.IcoSizes[i] = {kSides[i], kSides[i]};
    p.IcoBitCounts[i] = 24;
  }
}

}  // namespace

void ApplyColorMode(IImageJob& job, TColorMode mode, bool setSampleCount) {
  switch (mode) {
    case cmBlackWhite: job.ConvertToBWOrdered(); break;
    case cmColors16: job.ConvertToColors(16); break;
    case cmColors256: job.ConvertToColors(256); break;
    case cmGrayscale: job.ConvertToGray(); break;
    default: break;
  }
  TIOParams& p = job.Params();
  SetBitsOf(p, mode);
  if (setSampleCount) p.SampleCount = mode == cmTrueColor ? 3 : 1;
}

void ApplyFormatStep(IImageJob& job, int formatIndex, TColorMode mode, const ConversionSettings& s) {
  TIOParams& p = job.Params();
  switch (formatIndex) {
    case 0: GifStep(job, mode, s); break;
    case 1:
    case 2:
    case 3:
      p.JpegProgressive = s.JpegProgressive != 0;
      p.JpegQuality = 100 - s.JpegCompress;
      p.JpegSmoothing = s.JpegSmooth;
      if (mode == cmGrayscale) job.ConvertToGray();
      break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
      const int c = s.Jpeg2000Compress;
      p.J2kRate = c > 0 ? (100.0 - c) / 1000.0 * 2.0 : 1.0;
      if (mode == cmGrayscale) job.ConvertToGray();
      break;
    }
    case 9:
      ApplyColorMode(job, mode, true);
      p.PcxVersion = s.PcxVersion;
      break;
    case 10:
      job.ConvertToBWOrdered();
      p.SampleBits = 1;
      p.SampleCount = 1;
      break;
    case 11:
      job.ConvertToGray();
      p.SampleBits = 8;
      p.SampleCount = 1;
      break;
    case 12:
      ApplyColorMode(job, mode, false);
      p.SampleCount = (mode == cmBlackWhite || mode == cmGrayscale) ? 1 : 3;
      p.PngFilter = 2;
      p.PngInterlaced = s.PngInterlaced != 0;
      p.PngCompression = s.PngCompression;
      p.PngBackgroundColor = MakeRGB(0, 0, 0);
      break;
    case 13:
      p.SampleBits = 8;
      p.SampleCount = 3;
      break;
    case 14: TiffStep(job, mode, s); break;
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
      p.TgaCompressed = s.TgaCompress == 1;
      if (mode == cmColors256) job.ConvertToColors(256);
      if (mode == cmGrayscale) job.ConvertToGray();
      p.SampleBits = 8;
      p.SampleCount = mode == cmColors256 ? 1 : 3;  // grey is written as 24-bit
      break;
    case 20: BmpStep(job, mode, s.BmpFormat, s.BmpEncode); break;
    case 21: BmpStep(job, mode, s.DibFormat, s.DibEncode); break;
    case 22: IcoStep(p); break;
    case 23:
      if (mode == cmColors16) job.ConvertToColors(16);
      if (mode == cmColors256) job.ConvertToColors(256);
      p.SampleBits = mode == cmColors16 ? 4 : 8;
      p.SampleCount = 1;
      p.BmpVersion = 1;
      p.BmpCompressed = true;
      break;
    default: break;
  }
}

namespace {

EntryResult Failure(std::string reason) {
  EntryResult r;
  r.outcome = TEntryOutcome::Failed;
  r.reason = std::move(reason);
  return r;
}

std::string ReasonOr(IImageJob& job, const char* fallback) {
  std::string message = job.ErrorMessage();
  return message.empty() ? fallback : message;
}

EntryResult Convert(IImageEngine& engine, const fs::path& source, const fs::path& output, const BatchRunState& state,
                    const ConversionSettings& settings) {
  const int index = state.OutputFormatIndex;
  if (index < 0 || index >= kOutputFormatCount) return Failure("no such output format");
  std::unique_ptr<IImageJob> job = engine.NewJob();
  if (!job->Load(source)) return Failure(ReasonOr(*job, "the file could not be read"));
  // Every format starts from 24-bit RGB; its step overrides this.
  job->Params().SampleBits = 8;
  job->Params().SampleCount = 3;
  ApplyFormatStep(*job, index, state.ColorMode, settings);

  ReplacingTempFile temp(output);
  // The engine names the file it writes; the user knows only the output.
  auto nameOutput = [&](std::string message) {
    const std::string hidden = temp.Path().string(), shown = output.string();
    for (size_t at = message.find(hidden); at != std::string::npos; at = message.find(hidden, at + shown.size()))
      message.replace(at, hidden.size(), shown);
    return message;
  };
  bool saved;
  try {
    saved = job->Save(kOutputFormats[index].saveOp, temp.Path());
  } catch (const std::exception& e) {
    temp.Discard();
    return Failure(nameOutput(e.what()));
  }
  if (!saved) {
    temp.Discard();
    return Failure(nameOutput(ReasonOr(*job, "the file could not be written")));
  }
  job.reset();  // release the engine's hold on the file before the rename
  std::string error;
  if (!temp.Commit(error)) return Failure("cannot replace " + output.string() + ": " + error);

  EntryResult result;
  result.outcome = TEntryOutcome::Converted;
  result.output = output;
  if (state.DeleteOriginals && CanonicalPath(source) != CanonicalPath(output)) {
    std::error_code ec;
    if (fs::remove(source, ec))
      result.sourceDeleted = true;
    else
      result.warning = "the original could not be deleted: " + (ec ? ec.message() : std::string("it is gone"));
  }
  return result;
}

}  // namespace

EntryResult ConvertFile(IImageEngine& engine, const fs::path& source, const fs::path& output,
                        const BatchRunState& state, const ConversionSettings& settings) {
  try {
    return Convert(engine, source, output, state, settings);
  } catch (const std::exception& e) {
    return Failure(e.what());
  } catch (...) {
    return Failure("an unknown error was raised");
  }
}
