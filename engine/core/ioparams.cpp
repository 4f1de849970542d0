/*
 * Returns the parameter record to known values at two depths. The full reset replaces the base
 * blocks with fresh ones, while the per-file reset drops only what the previous file left, so its
 * metadata cannot slip into the next save. Both run ClearExif, and the paired setters keep a value
 * and its EXIF mirror from drifting apart.
 */
#include "core/ioparams.h"

#include "core/pxbitmap.h"

TIOParams::TIOParams(TImageIO* owner) : OwnerIO(owner) { ResetAll(); }

TIOParams::~TIOParams() = default;

void TIOParams::ResetAll() {
  ColorMap.clear();
  ColorMap.shrink_to_fit();
  ColorMapCount = 0;
  LastFileName.clear();
  FileFormat = ffNone;
  SampleBits = 8;
  SampleCount = 3;
  // The image size and resolution come from an attached platform graphic or
  // viewer; without one they keep their values.
  ResetBlock<TIOGifBlock>();
  ResetBlock<TIOTiffBlock>();
  SetOrientation(1);
  ResetBlock<TIOJpegBlock>();
  ResetBlock<TIOJ2kBlock>();
  ResetBlock<TIOPcxBlock>();
  ResetBlock<TIOBmpBlock>();
  ResetBlock<TIOIcoBlock>();
  ResetBlock<TIOPngBlock>();
  ResetBlock<TIOTgaBlock>();
  ResetBlock<TIOAviBlock>();
  IptcInfo.ClearIptc();
  XmpPacket.clear();
  IccProfile.clear();
  ResetBlock<TIOPnmBlock>();
  // A plain block reset would not do: the thumbnail and raw EXIF bytes are members of this class,
  // outside TExifData.
  ClearExif();
  ResetBlock<TIOPsPdfBlock>();
  ImagingAnnotations.Clear();
}

void TIOParams::ResetPerFile() {
  IptcInfo.ClearIptc();
  ImagingAnnotations.Clear();
  JpegMarkers.Clear();
  ClearExif();
  XmpPacket.clear();
  IccProfile.clear();
  GifComments.clear();
  TiffDocumentName.clear();
  TiffImageDescription.clear();
  TiffPageName.clear();
  TgaImageId.clear();
  TgaAuthor.clear();
  TgaComments.clear();
  PnmComments.clear();
}

void TIOParams::ClearExif() {
  ResetBlock<TExifData>();
  ExifThumbnailBlock.clear();
  ExifBlock.clear();
}

void TIOParams::SetResolutionX(int32_t dpi) {
  ResolutionX = dpi;
  ExifResolutionX = dpi;
}

void TIOParams::SetResolutionY(int32_t dpi) {
  ResolutionY = dpi;
  ExifResolutionY = dpi;
}

// The value must fit int32_t once its fraction is cut (299.9 gives 299); beyond that range the
// cast is undefined.
void TIOParams::SetResolutionXFromReal(double dpi) { SetResolutionX(static_cast<int32_t>(dpi)); }

void TIOParams::SetResolutionYFromReal(double dpi) { SetResolutionY(static_cast<int32_t>(dpi)); }

void TIOParams::SetOrientation(int32_t orientation) {
  TiffOrientation = orientation;
  ExifOrientation = orientation;
}
