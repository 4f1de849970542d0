// The format steps: for each output format, the colour operations and save
// parameters applied to a loaded image before it is written. Each row of the
// output format table names its own step.
#pragma once

#include "app/outformats.h"

class IImageJob;
struct ConversionSettings;

// Converts the pixels for a colour mode and sets SampleBits to match; with
// setSampleCount, SampleCount becomes 3 for True Color and 1 otherwise.
void ApplyColorMode(IImageJob& job, TColorMode mode, bool setSampleCount);

void GifStep(IImageJob& job, TColorMode mode, const ConversionSettings& s);
void JpegStep(IImageJob& job, TColorMode mode, const ConversionSettings& s);
void Jpeg2000Step(IImageJob& job, TColorMode mode, const ConversionSettings& s);
void PcxStep(IImageJob& job, TColorMode mode, const ConversionSettings& s);
void PbmStep(IImageJob& job, TColorMode mode, const ConversionSettings& s);
void PgmStep(IImageJob& job, TColorMode mode, const ConversionSettings& s);
void PngStep(IImageJob& job, TColorMode mode, const ConversionSettings& s);
void PpmStep(IImageJob& job, TColorMode mode, const ConversionSettings& s);
void TiffStep(IImageJob& job, TColorMode mode, const ConversionSettings& s);
void TgaStep(IImageJob& job, TColorMode mode, const ConversionSettings& s);
void BmpStep(IImageJob& job, TColorMode mode, const ConversionSettings& s);
void DibStep(IImageJob& job, TColorMode mode, const ConversionSettings& s);
void IcoStep(IImageJob& job, TColorMode mode, const ConversionSettings& s);
void RleStep(IImageJob& job, TColorMode mode, const ConversionSettings& s);
