// The common part of the WMF and EMF pictures: the bytes, and drawing in
// bands of rows so that only one band of the picture is held at a time.
// Each band plays the whole record list again, clipped to its rows.
#pragma once

#include <cairo.h>

#include <map>
#include <vector>

#include "core/platformsources.h"
#include "platform/metafile/gdiobjects.h"

class TGdiDevice;

class TMetafilePicture : public IMetafilePicture {
 public:
  TMetafilePicture(const uint8_t* data, size_t size) : data_(data, data + size) {}
  bool Draw(int32_t width, int32_t height, uint32_t background, const BandSink& sink, std::string& error) override;

  // Rows per band for a picture width: about 16 MiB of pixels each.
  static int32_t BandRows(int32_t width);

 protected:
  // Plays every record onto the device, whose output is width x height
  // pixels with row bandTop at the top of the band. False, with a
  // message, for malformed records.
  virtual bool Play(TGdiDevice& device, int32_t width, int32_t height, int32_t bandTop, std::string& error) = 0;

  // Decoded bitmaps by record offset, kept from one band to the next.
  TSurfaceRef CachedDib(size_t recordOffset, const uint8_t* header, size_t headerSize, const uint8_t* bits,
                        size_t bitsSize);

  std::vector<uint8_t> data_;

 private:
  std::map<size_t, TSurfaceRef> dibs_;
  int64_t cachedPixels_ = 0;
};

// Natural size of a length of inches at a resolution, at least 1 pixel for
// a positive length.
int32_t InchesToPixels(double inches, int32_t dpi);
