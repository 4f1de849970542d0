// The 24 output formats the converter offers, the colour modes and which
// colour modes each format offers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

enum TColorMode : uint8_t {
  cmNoChange = 0,
  cmBlackWhite = 1,
  cmColors16 = 2,
  cmColors256 = 3,
  cmGrayscale = 4,
  cmHighColor = 5,
  cmTrueColor = 6,
};
constexpr int kColorModeCount = 7;

class IImageJob;
struct ConversionSettings;

// The colour operations and save parameters of one output format, applied
// to a loaded image.
using TFormatStep = void (*)(IImageJob& job, TColorMode mode, const ConversionSettings& settings);

// The colour-mode lists of the setup dialog, named A to H.
enum class TColorList : uint8_t { A, B, C, D, E, F, G, H };

struct TOutputFormat {
  std::string_view listText;   // as shown in the setup dialog's format list
  std::string_view extension;  // lower case, without the dot
  TColorList colorList;
  int32_t fileFormat;          // the engine format it is written as
  TFormatStep step;
};

constexpr int kOutputFormatCount = 24;
// Indexed by OutputFormatIndex, in the setup dialog's order.
extern const std::array<TOutputFormat, kOutputFormatCount> kOutputFormats;

// The text of a colour-mode entry, e.g. "256 Colors (8 bit)".
std::string_view ColorModeText(TColorMode mode);
// The mode whose entry text is exactly text.
std::optional<TColorMode> ColorModeFromText(std::string_view text);
// The short name used on the command line: bw, 16, 256, grey, true (and
// none, high for the two modes no list offers).
std::string_view ColorModeShortName(TColorMode mode);
// Accepts the short names, "gray" for grey, case-insensitively.
std::optional<TColorMode> ColorModeFromShortName(std::string_view name);

// The entries of a colour list in order, and the one the dialog selects.
std::span<const TColorMode> ColorModesOf(TColorList list);
TColorMode DefaultColorModeOf(TColorList list);

// The format index of an output extension ("bmp", ".BMP"), if one of the 24.
std::optional<int> OutputFormatFromExtension(std::string_view extension);
