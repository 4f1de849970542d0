// ConversionSettings: the save options of every output format, read from the
// format sections of settings.ini at the start of each batch run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class IniDocument;

// The defaults are those of a missing file. Numbers other than GifColor are
// single bytes: a value read is cut to its low 8 bits, then clamped.
struct ConversionSettings {
  uint8_t GifVersion = 89;        // 87 or 89
  uint8_t GifInterlaced = 0;
  uint8_t GifTransparent = 0;
  int32_t GifColor = 0;           // 0x00BBGGRR
  uint8_t JpegProgressive = 0;
  uint8_t JpegCompress = 10;      // save quality is 100 - this
  uint8_t JpegSmooth = 10;
  uint8_t Jpeg2000Compress = 75;  // 0 is lossless
  uint8_t PcxVersion = 5;
  uint8_t PngInterlaced = 0;
  uint8_t PngCompression = 5;
  uint8_t TiffCompress = 0;       // 0 LZW, 1 Huffman, 2 CCITT3, 3 CCITT4, 4 PackBits, 5 none, 6 Deflate
  uint8_t TiffColor = 0;          // 1 CMYK, 0 RGB
  uint8_t TgaCompress = 1;
  std::string BmpFormat = "W";    // "W" Windows or "O" OS/2
  uint8_t BmpEncode = 0;          // 1 RLE
  std::string DibFormat = "W";
  uint8_t DibEncode = 0;
};

// Reads every key of the format sections in order; absent keys keep their
// defaults and malformed numbers read as the default.
ConversionSettings LoadConversionSettings(const IniDocument& ini);

// True for the section/key pairs LoadConversionSettings reads (names
// compared without regard to case).
bool IsFormatSettingKey(std::string_view section, std::string_view key);
