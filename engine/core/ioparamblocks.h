// The per-format blocks of the parameter record. Each member initialiser is
// the field's default: resetting a block means assigning a fresh one, so a
// default is written in one place only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/lzwslots.h"
#include "core/markerlist.h"
#include "core/pxdate.h"
#include "core/pxdefs.h"

inline constexpr TColorRec kPxBlack{0, 0, 0};
inline constexpr TColorRec kPxWhite{255, 255, 255};

struct TIOTiffBlock {
  // 0 none, 1 CCITT 1D modified Huffman, 2 CCITT G3 1D, 3 CCITT G3 2D,
  // 4 CCITT G4, 5 LZW, 6 old-style JPEG, 7 JPEG, 8 PackBits, 9 any other,
  // 10 Deflate.
  uint8_t TiffCompression = 0;
  int32_t TiffPageIndex = 0;  // page (IFD) to read
  // 0 WhiteIsZero, 1 BlackIsZero, 2 RGB, 3 palette, 4 transparency mask,
  // 5 CMYK, 6 YCbCr, 7 CIE L*a*b*.
  uint8_t TiffPhotometric = 2;
  uint8_t TiffPlanarConfig = 1;  // 1 contiguous, 2 separate planes
  int32_t TiffPositionX = 0;     // tags 286/287 in pixels
  int32_t TiffPositionY = 0;
  std::string TiffDocumentName;      // tag 269
  std::string TiffImageDescription;  // tag 270
  std::string TiffPageName;          // tag 285
  int32_t TiffPageNumber = 0;        // tag 297, first value
  int32_t TiffPageCount = 0;         // tag 297, second value
  int32_t TiffOrientation = 1;       // tag 274 (1..8); set through SetOrientation
  TTiffLzwDecoder TiffLzwDecoder = DefaultTiffLzwDecoder;
  TTiffLzwEncoder TiffLzwEncoder = DefaultTiffLzwEncoder;
  bool TiffAutoOrient = false;  // rotate/flip on read by TiffOrientation
  int32_t TiffJpegQuality = 80;
  int32_t TiffImageCount = 0;   // pages in the last TIFF read
};

struct TIOGifBlock {
  std::string GifVersion = "GIF89a";  // or "GIF87a"
  int32_t GifFrameIndex = 0;          // frame to read
  int32_t GifFrameLeft = 0;
  int32_t GifFrameTop = 0;
  int32_t GifDelayTime = 0;  // hundredths of a second
  bool GifHasTransparentColor = false;
  TColorRec GifTransparentColor = kPxBlack;
  bool GifInterlaced = false;
  int32_t GifScreenWidth = 0;
  int32_t GifScreenHeight = 0;
  TColorRec GifBackgroundColor = kPxBlack;
  int32_t GifPixelAspect = 0;  // aspect byte of the screen descriptor
  std::vector<std::string> GifComments;
  uint8_t GifDisposal = 0;
  TGifLzwDecoder GifLzwDecoder = DefaultGifLzwDecoder;
  TGifLzwEncoder GifLzwEncoder = DefaultGifLzwEncoder;
  int32_t GifImageCount = 0;  // frames in the last GIF read
};

struct TIOJpegBlock {
  uint8_t JpegColorSpace = 2;  // 0 RGB, 1 grey, 2 YCbCr, 3 CMYK, 4 YCCK
  int32_t JpegQuality = 80;    // 1..100
  uint8_t JpegDctMethod = 0;   // 0 accurate integer, 1 fast integer, 2 floating point
  bool JpegOptimalHuffman = false;
  int32_t JpegSmoothing = 0;  // 0..100
  bool JpegProgressive = false;
  uint8_t JpegLoadScale = 1;  // 0 automatic, 1 full, 2 half, 3 quarter, 4 eighth
  TPxMarkerList JpegMarkers;  // APPn and COM markers, written back on save
  int32_t JpegScaleUsed = 1;  // denominator of the last read: 1, 2, 4, 8
  int32_t JpegOriginalWidth = 0;
  int32_t JpegOriginalHeight = 0;
};

struct TIOJ2kBlock {
  uint8_t J2kColorSpace = 1;  // 0 grey, 1 RGB, 2 YCbCr
  double J2kRate = 1.0;       // 1.0 is lossless
  uint8_t J2kProgression = 0; // 0 LRCP, 1 RLCP
};

struct TIOPcxBlock {
  int32_t PcxVersion = 5;
  bool PcxCompressed = true;
};

struct TIOBmpBlock {
  // 0 or 1 Windows 40-byte header, 2 OS/2 12-byte header, 3 OS/2 64-byte header.
  uint8_t BmpVersion = 1;
  bool BmpCompressed = false;  // RLE4/RLE8
};

struct TIcoSize {
  int32_t width = 0;
  int32_t height = 0;
};

// Icons and cursors.
struct TIOIcoBlock {
  int32_t IcoImageIndex = 0;
  TColorRec IcoBackgroundColor = kPxWhite;  // given to transparent pixels on read
  int32_t CurImageIndex = 0;
  int32_t CurHotSpotX = 0;
  int32_t CurHotSpotY = 0;
  TColorRec CurBackgroundColor = kPxWhite;
  // Images to write: the leading entries whose width is at least 1, each
  // with the bit count at the same position.
  std::array<TIcoSize, 16> IcoSizes{TIcoSize{64, 64}};
  std::array<int32_t, 16> IcoBitCounts{8};
};

struct TIOPngBlock {
  bool PngInterlaced = false;  // Adam7
  TColorRec PngBackgroundColor = kPxBlack;
  uint8_t PngFilter = 0;
  int32_t PngCompression = 5;  // deflate level 0..9
};

struct TIOPnmBlock {
  std::vector<std::string> PnmComments;  // header comment lines
};

struct TIOTgaBlock {
  int32_t TgaOriginX = 0;
  int32_t TgaOriginY = 0;
  bool TgaCompressed = true;
  std::string TgaImageId;
  std::string TgaAuthor;
  double TgaDateTime = TodayInDays();  // days since 30 December 1899
  std::string TgaComments;
  TColorRec TgaKeyColor = kPxBlack;
  double TgaAspectRatio = 1.0;
  double TgaGamma = 2.2;
  bool TgaGrayscale = false;  // 8-bit images as grey rather than colour-mapped
};

struct TIOAviBlock {
  int32_t AviFrameCount = 0;
  int32_t AviFrameDelay = 0;  // milliseconds per frame
};

struct TIOPsPdfBlock {
  int32_t PsPaperWidth = 595;  // points
  int32_t PsPaperHeight = 842;
  uint8_t PsCompression = 1;
  std::string DocumentTitle = "No Title";
  int32_t PdfPaperWidth = 595;
  int32_t PdfPaperHeight = 842;
  uint8_t PdfCompression = 2;
};
