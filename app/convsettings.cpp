#include "app/convsettings.h"

#include <algorithm>

#include "app/inifile.h"

namespace {

using S = ConversionSettings;

enum class Kind : uint8_t {
  Flag,        // exactly "1" is on, any other text off
  Byte,        // integer, low 8 bits, then the clamp
  Int32,       // integer kept whole
  GifVersion,  // exactly "87" gives 87, any other text 89
  WinOs2,      // exactly "O" gives "O", any other text "W"
  Lossy,       // decides whether the next row (JPEG2000 Compress) is read
};

struct Row {
  const char* section;
  const char* key;
  Kind kind;
  uint8_t S::*byte = nullptr;
  int32_t S::*int32 = nullptr;
  std::string S::*text = nullptr;
  int clamp = 255;
  // A value past the clamp that is kept as it is: a choice added after the
  // clamp's values (TIFF's Deflate), while older larger values still clamp.
  int kept = -1;
};

// In the order the file is read.
const Row kRows[] = {
    {"GIF", "Version", Kind::GifVersion, &S::GifVersion},
    {"GIF", "Interlaced", Kind::Flag, &S::GifInterlaced},
    {"GIF", "Transparent", Kind::Flag, &S::GifTransparent},
    {"GIF", "Color", Kind::Int32, nullptr, &S::GifColor},
    {"JPEG", "Progressive", Kind::Flag, &S::JpegProgressive},
    {"JPEG", "Compress", Kind::Byte, &S::JpegCompress},
    {"JPEG", "Smooth", Kind::Byte, &S::JpegSmooth},
    {"JPEG2000", "Lossy", Kind::Lossy, &S::Jpeg2000Compress},
    {"JPEG2000", "Compress", Kind::Byte, &S::Jpeg2000Compress, nullptr, nullptr, 99},
    {"PCX", "Version", Kind::Byte, &S::PcxVersion},
    {"PNG", "Interlaced", Kind::Flag, &S::PngInterlaced},
    {"PNG", "Compression", Kind::Byte, &S::PngCompression, nullptr, nullptr, 9},
    {"TIFF", "Compress", Kind::Byte, &S::TiffCompress, nullptr, nullptr, 5, 6},
    {"TIFF", "Color", Kind::Flag, &S::TiffColor},
    {"TGA", "Compress", Kind::Byte, &S::TgaCompress, nullptr, nullptr, 1},
    {"BMP", "Format", Kind::WinOs2, nullptr, nullptr, &S::BmpFormat},
    {"BMP", "Encode", Kind::Byte, &S::BmpEncode, nullptr, nullptr, 1},
    {"DIB", "Format", Kind::WinOs2, nullptr, nullptr, &S::DibFormat},
    {"DIB", "Encode", Kind::Byte, &S::DibEncode, nullptr, nullptr, 1},
};

uint8_t Clamp(uint8_t value, const Row& row) {
  return value == row.kept ? value : static_cast<uint8_t>(std::min<int>(value, row.clamp));
}

}  // namespace

ConversionSettings LoadConversionSettings(const IniDocument& ini) {
  ConversionSettings s;
  bool skipNext = false;
  for (const Row& row : kRows) {
    if (skipNext) {
      skipNext = false;
      if (row.byte) s.*row.byte = Clamp(s.*row.byte, row);
      continue;
    }
    auto value = ini.Find(row.section, row.key);
    if (!value) {
      // Without a Lossy key the compression keeps its default and is not read.
      skipNext = row.kind == Kind::Lossy;
      continue;
    }
    switch (row.kind) {
      case Kind::Flag: s.*row.byte = *value == "1" ? 1 : 0; break;
      case Kind::GifVersion: s.*row.byte = *value == "87" ? 87 : 89; break;
      case Kind::WinOs2: (s.*row.text).assign(1, *value == "O" ? 'O' : 'W'); break;
      case Kind::Int32: s.*row.int32 = ini.ReadInteger(row.section, row.key, s.*row.int32); break;
      case Kind::Byte: {
        int32_t read = ini.ReadInteger(row.section, row.key, s.*row.byte);
        s.*row.byte = Clamp(static_cast<uint8_t>(read & 0xFF), row);
        break;
      }
      case Kind::Lossy:
        if (*value == "0") {
          s.*row.byte = 0;
          skipNext = true;
        }
        break;
    }
  }
  return s;
}

bool IsFormatSettingKey(std::string_view section, std::string_view key) {
  return std::ranges::any_of(kRows, [&](const Row& r) { return SameIniName(r.section, section) && SameIniName(r.key, key); });
}
