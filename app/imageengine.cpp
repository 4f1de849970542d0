/*
 * Names an engine format number by its position in a fixed table: 5 gives "BMP", a number outside
 * 0 to 18 gives "unknown".
 */
#include "app/imageengine.h"

#include <array>

std::string FileFormatName(int32_t fileFormat) {
  static constexpr std::array<const char*, 19> kNames = {
      "none", "TIFF", "GIF",   "JPEG", "PCX",  "BMP",  "ICO",  "CUR", "PNG",  "WMF",
      "EMF",  "Targa", "PNM", "JPEG 2000 (JP2)", "JPEG 2000 codestream", "AVI", "WBMP", "PostScript", "PDF"};
  if (fileFormat < 0 || fileFormat >= static_cast<int32_t>(kNames.size())) return "unknown";
  return kNames[static_cast<size_t>(fileFormat)];
}
