// The load/save parameter record: everything about an image file except its
// pixels. Readers fill it from the file, writers take every choice from it.
// Each dispatcher owns one record and hands it to every codec call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/exifdata.h"
#include "core/imagingannot.h"
#include "core/ioparamblocks.h"
#include "core/iptc.h"
#include "core/pxdefs.h"

class TImageIO;
class TPxBitmap;

// FileFormat values.
enum TPxFileFormat : int32_t {
  ffNone = 0, ffTiff = 1, ffGif = 2, ffJpeg = 3, ffPcx = 4, ffBmp = 5, ffIco = 6, ffCur = 7,
  ffPng = 8, ffWmf = 9, ffEmf = 10, ffTga = 11, ffPnm = 12, ffJp2 = 13, ffJ2k = 14, ffAvi = 15,
  ffWbmp = 16, ffPostScript = 17, ffPdf = 18,
};

class TIOParams : public TIOTiffBlock,
                  public TIOGifBlock,
                  public TIOJpegBlock,
                  public TIOJ2kBlock,
                  public TIOPcxBlock,
                  public TIOBmpBlock,
                  public TIOIcoBlock,
                  public TIOPngBlock,
                  public TIOPnmBlock,
                  public TIOTgaBlock,
                  public TIOAviBlock,
                  public TIOPsPdfBlock,
                  public TExifData {
 public:
  explicit TIOParams(TImageIO* owner = nullptr);
  ~TIOParams();
  TIOParams(const TIOParams&) = delete;
  TIOParams& operator=(const TIOParams&) = delete;

  TImageIO* OwnerIO = nullptr;

  int32_t SampleBits = 8;   // 1, 4, 8, or 5 for 15-bit colour with SampleCount 3
  int32_t SampleCount = 3;  // 1 bilevel/palette/grey, 3 colour, 4 CMYK
  int32_t ImageWidth = 0;   // of the image last read; for JPEG also the size asked for
  int32_t ImageHeight = 0;
  int32_t ResolutionX = 0;  // dots per inch; set through SetResolutionX
  int32_t ResolutionY = 0;
  int32_t FileFormat = ffNone;  // of the last file read or written
  std::string LastFileName;     // emptied on stream loads
  std::vector<TColorRec> ColorMap;  // palette of the last palette image read
  int32_t ColorMapCount = 0;

  // libjpeg warnings of the last JPEG read; only the JPEG reader sets these.
  int32_t JpegWarningCount = 0;
  int32_t JpegWarningCode = 0;

  // The EXIF block (a TIFF structure) when its second directory, the
  // thumbnail, is present; empty otherwise. The thumbnail is decoded only
  // when a caller asks for it (DecodeExifThumbnail), never on load.
  std::vector<uint8_t> ExifThumbnailBlock;
  TPxIptcList IptcInfo;
  // The metadata blocks of the last file read, carried to the next save in
  // any format that can hold them: the EXIF block as a TIFF structure
  // (without the JPEG "Exif" prefix), the XMP packet, the ICC profile.
  std::vector<uint8_t> ExifBlock;
  std::vector<uint8_t> XmpPacket;
  std::vector<uint8_t> IccProfile;
  TPxImagingAnnot ImagingAnnotations;  // TIFF annotation objects

  // Every field back to its default.
  void ResetAll();
  // Empties the metadata of the last file (IPTC, annotations, JPEG markers,
  // EXIF, comments and the TIFF/TGA text fields) before the next read; the
  // caller's save choices stay.
  void ResetPerFile();
  // Empties the EXIF fields and block and forgets the thumbnail.
  void ClearExif();

  // The integer resolution and its EXIF mirror together.
  void SetResolutionX(int32_t dpi);
  void SetResolutionY(int32_t dpi);
  // As above from a real value, truncated toward zero.
  void SetResolutionXFromReal(double dpi);
  void SetResolutionYFromReal(double dpi);
  // TiffOrientation and ExifOrientation together.
  void SetOrientation(int32_t orientation);

 private:
  // Assigns a fresh block: every field of it back to its default.
  template <typename Block>
  void ResetBlock() {
    static_cast<Block&>(*this) = Block{};
  }
};
