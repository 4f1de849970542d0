/*
 * Holds the fixed tables behind the choice of format and colour mode, and the lookups over them.
 * An extension leads to an index into kOutputFormats; that row gives the engine format, the step
 * to run and a colour list, which ColorModesOf and DefaultColorModeOf turn into modes. Formats and
 * mode names are both addressed by position, so reordering rows changes what an index or a mode
 * value means.
 */
#include "app/outformats.h"

#include "app/formatsteps.h"

#include <algorithm>
#include <cctype>
#include <string>

using enum TColorList;

// Engine format numbers of the outputs.
constexpr int32_t kTiff = 1, kGif = 2, kJpeg = 3, kPcx = 4, kBmp = 5, kIco = 6, kPng = 8, kTga = 11, kPnm = 12,
                  kJp2 = 13, kJ2k = 14;

// Rows can share an engine number, as tga and vst do, so fileFormat does not identify a row; the
// extension does. A row too few would still compile and leave a last entry with a null step.
const std::array<TOutputFormat, kOutputFormatCount> kOutputFormats = {{
    {"Compuserve Graphics Interchange (GIF)", "gif", B, kGif, GifStep},
    {"JPEG - JFIF Compliant (JIF)", "jif", D, kJpeg, JpegStep},
    {"JPEG - JFIF Compliant (JPEG)", "jpeg", D, kJpeg, JpegStep},
    {"JPEG - JFIF Compliant (JPG)", "jpg", D, kJpeg, JpegStep},
    {"JPEG 2000 (J2C)", "j2c", D, kJ2k, Jpeg2000Step},
    {"JPEG 2000 (J2K)", "j2k", D, kJ2k, Jpeg2000Step},
    {"JPEG 2000 (JP2)", "jp2", D, kJp2, Jpeg2000Step},
    {"JPEG 2000 (JPC)", "jpc", D, kJ2k, Jpeg2000Step},
    {"JPEG 2000 (JPX)", "jpx", D, kJ2k, Jpeg2000Step},  // a codestream like J2K, not a JP2 box file
    {"PC Paintbrush (PCX)", "pcx", A, kPcx, PcxStep},
    {"Portable Bitmap (PBM)", "pbm", G, kPnm, PbmStep},
    {"Portable Greymap (PGM)", "pgm", H, kPnm, PgmStep},
    {"Portable Networks Graphics (PNG)", "png", A, kPng, PngStep},
    {"Portable Pixelmap (PPM)", "ppm", E, kPnm, PpmStep},
    {"Tagged Image File Format (TIF)", "tif", A, kTiff, TiffStep},
    {"Truevision Targa (TGA)", "tga", C, kTga, TgaStep},
    {"Truevision Targa Bitmap (ICB)", "icb", C, kTga, TgaStep},
    {"Truevision Targa Bitmap (PIX)", "pix", C, kTga, TgaStep},
    {"Truevision Targa Bitmap (VDA)", "vda", C, kTga, TgaStep},
    {"Truevision Targa Bitmap (VST)", "vst", C, kTga, TgaStep},
    {"Windows or OS/2 Bitmap (BMP)", "bmp", A, kBmp, BmpStep},
    {"Windows or OS/2 DIB (DIB)", "dib", A, kBmp, DibStep},
    {"Windows Icon (ICO)", "ico", E, kIco, IcoStep},
    {"Windows RLE (RLE)", "rle", F, kBmp, RleStep},
}};

namespace {

struct ModeNames {
  std::string_view text;
  std::string_view shortName;
};
// Row i belongs to the TColorMode of value i; the reverse lookups cast the row number back to the
// mode.
constexpr std::array<ModeNames, kColorModeCount> kModeNames = {{
    {"(No Changes)", "none"},
    {"Black & White - 2 Colors (1 bit)", "bw"},
    {"16 Colors (4 bit)", "16"},
    {"256 Colors (8 bit)", "256"},
    {"Grayscale", "grey"},
    {"High Color - 32K Colors (24 bit)", "high"},
    {"True Color - 64K Colors (24 bit)", "true"},
}};

constexpr TColorMode kListA[] = {cmBlackWhite, cmColors16, cmColors256, cmGrayscale, cmTrueColor};
constexpr TColorMode kListB[] = {cmBlackWhite, cmColors16, cmColors256, cmGrayscale};
constexpr TColorMode kListC[] = {cmColors256, cmGrayscale, cmTrueColor};
constexpr TColorMode kListD[] = {cmGrayscale, cmTrueColor};
constexpr TColorMode kListE[] = {cmTrueColor};
constexpr TColorMode kListF[] = {cmColors16, cmColors256};
constexpr TColorMode kListG[] = {cmBlackWhite};
constexpr TColorMode kListH[] = {cmGrayscale};

std::string Lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because a plain char may be negative for non-ASCII bytes, which
  // tolower does not accept.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// at() throws std::out_of_range for a value past the last mode.
std::string_view ColorModeText(TColorMode mode) { return kModeNames.at(mode).text; }
std::string_view ColorModeShortName(TColorMode mode) { return kModeNames.at(mode).shortName; }

std::optional<TColorMode> ColorModeFromText(std::string_view text) {
  for (size_t i = 0; i < kModeNames.size(); ++i)
    if (kModeNames[i].text == text) return static_cast<TColorMode>(i);
  return std::nullopt;
}

std::optional<TColorMode> ColorModeFromShortName(std::string_view name) {
  std::string lower = Lower(name);
  // The table knows only "grey": "GRAY" is lowered, replaced here and found at row 4, cmGrayscale.
  if (lower == "gray") lower = "grey";
  for (size_t i = 0; i < kModeNames.size(); ++i)
    if (kModeNames[i].shortName == lower) return static_cast<TColorMode>(i);
  return std::nullopt;
}

// The spans point at constants that last as long as the program, so callers may keep them.
std::span<const TColorMode> ColorModesOf(TColorList list) {
  switch (list) {
    case A: return kListA;
    case B: return kListB;
    case C: return kListC;
    case D: return kListD;
    case E: return kListE;
    case F: return kListF;
    case G: return kListG;
    case H: return kListH;
  }
  return {};
}

// The answer must be an entry of the same list. B and F lack cmTrueColor and get cmColors256, G
// and H hold one mode each, and A, C, D and E contain cmTrueColor.
TColorMode DefaultColorModeOf(TColorList list) {
  switch (list) {
    case B:
    case F: return cmColors256;
    case G: return cmBlackWhite;
    case H: return cmGrayscale;
    default: return cmTrueColor;
  }
}

// One leading dot is dropped, so ".BMP" becomes "bmp" and gives 20. Only listed spellings match:
// "tif" does, "tiff" does not.
std::optional<int> OutputFormatFromExtension(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  const std::string lower = Lower(extension);
  for (int i = 0; i < kOutputFormatCount; ++i)
    if (kOutputFormats[i].extension == lower) return i;
  return std::nullopt;
}
