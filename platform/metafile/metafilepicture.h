// The common part of the WMF and EMF pictures: the bytes, and drawing in
// bands of rows so that only one band of the picture is held at a time.
//
// The records are played once as a survey that notes where each drawing
// operation reaches and which ones paint an opaque rectangle, then once per
// band, drawing only the operations that touch the band and are not hidden
// there by a later opaque rectangle. Bands are as tall as the input allows
// (their memory grows with the file, as decoding allowances do), so the
// plays over all bands stay in proportion to the input plus the output.
#pragma once

#include <cairo.h>

#include <map>
#include <vector>

#include "core/platformsources.h"
#include "platform/metafile/gdiobjects.h"
#include "platform/metafile/mfwork.h"

class TGdiDevice;
struct TGdiSurvey;

class TMetafilePicture : public IMetafilePicture {
 public:
  TMetafilePicture(const uint8_t* data, size_t size) : data_(data, data + size) {}
  bool Draw(int32_t width, int32_t height, uint32_t background, const BandSink& sink, std::string& error) override;

  // Rows per band for a picture width and a file of dataBytes bytes: 16
  // MiB of pixels, more for larger files, at most 256 MiB.
  static int32_t BandRows(int32_t width, size_t dataBytes);

  // What the drawing so far has cost, summed over every Draw.
  const TMetafileWork& Work() const { return work_; }
  // Draws every operation in every band, hidden or not, for comparing
  // the two ways.
  void SetDrawHidden(bool on) { drawHidden_ = on; }

 protected:
  // Plays every record onto the device, whose output is width x height
  // pixels with row bandTop at the top of the band. False, with a
  // message, for malformed records.
  virtual bool Play(TGdiDevice& device, int32_t width, int32_t height, int32_t bandTop, std::string& error) = 0;

  // Decoded bitmaps by record offset, kept from one band to the next.
  TSurfaceRef CachedDib(size_t recordAt, const uint8_t* header, size_t headerSize, const uint8_t* bits,
                        size_t bitsSize);

  std::vector<uint8_t> data_;
  TMetafileWork work_;

 private:
  bool Survey(int32_t width, int32_t height, TGdiSurvey& survey, std::string& error);

  std::map<size_t, TSurfaceRef> dibs_;
  int64_t cachedPixels_ = 0;
  bool drawHidden_ = false;
};

// Natural size of a length of inches at a resolution, at least 1 pixel for
// a positive length.
int32_t InchesToPixels(double inches, int32_t dpi);
