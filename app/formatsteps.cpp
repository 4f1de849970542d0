/*
 * Prepares an image for saving in a given format: the format's step converts the pixels through
 * the job where the mode or the format asks for it, and fills in the save parameters.
 * ApplyColorMode does the shared part, and steps whose format has limits of its own set the sample
 * fields again after it, so the order of these assignments matters.
 */
#include "app/formatsteps.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "app/convsettings.h"
#include "app/imageengine.h"
#include "core/ioparams.h"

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

// Modes for which BitsOf gives 0, true colour among them, leave SampleBits untouched.
void SetBitsOf(TIOParams& p, TColorMode mode) {
  if (int bits = BitsOf(mode)) p.SampleBits = bits;
}

// TIFF/Compress setting -> TiffCompression value.
constexpr uint8_t kTiffCompression[] = {5, 1, 3, 4, 8, 0, 10};

// BMP and DIB differ only in which settings they read.
void BitmapStep(IImageJob& job, TColorMode mode, const std::string& format, uint8_t encode) {
  TIOParams& p = job.Params();
  p.BmpVersion = format == "O" ? 3 : 1;
  // Cleared first so that a value already in the parameters does not carry over; only the RLE
  // branch turns it on.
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

}  // namespace

// Converts first, then records the layout. A mode without a case leaves the pixels and SampleBits
// alone. SampleCount becomes 3 for true colour and 1 otherwise, unless the caller passes false
// because it follows its own rule, as GIF and PNG do.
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

void GifStep(IImageJob& job, TColorMode mode, const ConversionSettings& s) {
  TIOParams& p = job.Params();
  p.GifVersion = s.GifVersion == 87 ? "GIF87a" : "GIF89a";
  p.GifInterlaced = s.GifInterlaced != 0;
  p.GifHasTransparentColor = s.GifTransparent != 0;
  if (p.GifHasTransparentColor) {
    const uint32_t c = static_cast<uint32_t>(s.GifColor);
    // The low byte is red: 0x000080FF gives MakeRGB(255, 128, 0).
    p.GifTransparentColor = MakeRGB(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }
  // 256 colours: the GIF writer builds its palette itself.
  if (mode != cmColors256) ApplyColorMode(job, mode, false);
  // Needed for the 256-colour mode, which skipped ApplyColorMode and would otherwise not get its 8
  // bits.
  SetBitsOf(p, mode);
  p.SampleCount = 1;
}

void JpegStep(IImageJob& job, TColorMode mode, const ConversionSettings& s) {
  TIOParams& p = job.Params();
  p.JpegProgressive = s.JpegProgressive != 0;
  // The setting grows as quality falls: the default 10 gives quality 90.
  p.JpegQuality = 100 - s.JpegCompress;
  p.JpegSmoothing = s.JpegSmooth;
  if (mode == cmGrayscale) job.ConvertToGray();
}

void Jpeg2000Step(IImageJob& job, TColorMode mode, const ConversionSettings& s) {
  const int c = s.Jpeg2000Compress;
  // A higher setting gives a smaller rate: 75 becomes 0.05 and 99 becomes 0.002. Zero, the
  // lossless setting, is a case apart, since the formula would turn it into 0.2 and not 1.0.
  job.Params().J2kRate = c > 0 ? (100.0 - c) / 1000.0 * 2.0 : 1.0;
  if (mode == cmGrayscale) job.ConvertToGray();
}

void PcxStep(IImageJob& job, TColorMode mode, const ConversionSettings& s) {
  ApplyColorMode(job, mode, true);
  job.Params().PcxVersion = s.PcxVersion;
}

void PbmStep(IImageJob& job, TColorMode, const ConversionSettings&) {
  // The colour mode is ignored, as the format itself fixes the conversion.
  job.ConvertToBWOrdered();
  job.Params().SampleBits = 1;
  job.Params().SampleCount = 1;
}

void PgmStep(IImageJob& job, TColorMode, const ConversionSettings&) {
  job.ConvertToGray();
  job.Params().SampleBits = 8;
  job.Params().SampleCount = 1;
}

void PngStep(IImageJob& job, TColorMode mode, const ConversionSettings& s) {
  ApplyColorMode(job, mode, false);
  TIOParams& p = job.Params();
  // Palette modes count 3 samples here, where ApplyColorMode would have set 1; hence the false
  // passed to it.
  p.SampleCount = (mode == cmBlackWhite || mode == cmGrayscale) ? 1 : 3;
  p.PngFilter = 2;
  p.PngInterlaced = s.PngInterlaced != 0;
  p.PngCompression = s.PngCompression;
  p.PngBackgroundColor = MakeRGB(0, 0, 0);
}

void PpmStep(IImageJob& job, TColorMode, const ConversionSettings&) {
  job.Params().SampleBits = 8;
  job.Params().SampleCount = 3;
}

void TiffStep(IImageJob& job, TColorMode mode, const ConversionSettings& s) {
  ApplyColorMode(job, mode, true);
  TIOParams& p = job.Params();
  // Keeps the index within the table's seven entries; setting 0 picks 5 there and setting 6 picks
  // 10.
  const uint8_t setting = std::min<uint8_t>(s.TiffCompress, 6);
  p.TiffCompression = kTiffCompression[setting];
  if (setting >= 1 && setting <= 3) {
    // The CCITT codings hold black and white only, whatever the colour mode.
    job.ConvertToBWOrdered();
    // Replaces what ApplyColorMode recorded: in true colour it had set 3 samples.
    p.SampleBits = 1;
    p.SampleCount = 1;
  }
  p.TiffPhotometric = s.TiffColor == 1 ? 5 : 2;
}

void TgaStep(IImageJob& job, TColorMode mode, const ConversionSettings& s) {
  TIOParams& p = job.Params();
  p.TgaCompressed = s.TgaCompress == 1;
  // Only these two modes convert; black and white and 16 colours leave the pixels alone and share
  // true colour's 3 samples of 8 bits.
  if (mode == cmColors256) job.ConvertToColors(256);
  if (mode == cmGrayscale) job.ConvertToGray();
  p.SampleBits = 8;
  p.SampleCount = mode == cmColors256 ? 1 : 3;  // grey is written as 24-bit
}

void BmpStep(IImageJob& job, TColorMode mode, const ConversionSettings& s) {
  BitmapStep(job, mode, s.BmpFormat, s.BmpEncode);
}

void DibStep(IImageJob& job, TColorMode mode, const ConversionSettings& s) {
  BitmapStep(job, mode, s.DibFormat, s.DibEncode);
}

void IcoStep(IImageJob& job, TColorMode, const ConversionSettings&) {
  constexpr int kSides[] = {255, 128, 64, 32, 16};
  TIOParams& p = job.Params();
  // Both arrays are emptied first, so slots beyond the five filled below hold nothing from before.
  p.IcoSizes.fill({});
  p.IcoBitCounts.fill(0);
  for (size_t i = 0; i < std::size(kSides); ++i) {
    p.IcoSizes[i] = {kSides[i], kSides[i]};
    p.IcoBitCounts[i] = 24;
  }
}

void RleStep(IImageJob& job, TColorMode mode, const ConversionSettings&) {
  if (mode == cmColors16) job.ConvertToColors(16);
  if (mode == cmColors256) job.ConvertToColors(256);
  TIOParams& p = job.Params();
  p.SampleBits = mode == cmColors16 ? 4 : 8;
  p.SampleCount = 1;
  p.BmpVersion = 1;
  // Always on here, whereas BmpStep and DibStep take it from their Encode settings.
  p.BmpCompressed = true;
}
