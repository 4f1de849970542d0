#include "platform/metafile/metafilepicture.h"

#include <algorithm>
#include <cmath>

#include "platform/metafile/dibimage.h"
#include "platform/metafile/gdidevice.h"

namespace {
constexpr int64_t kBandBytes = int64_t{16} << 20;
// Cairo's image surfaces are at most this wide.
constexpr int32_t kMaxSurfaceSide = 32767;
// Decoded bitmaps kept between bands, in pixels.
constexpr int64_t kDibCachePixels = int64_t{64} << 20;
}  // namespace

int32_t InchesToPixels(double inches, int32_t dpi) {
  const double px = inches * dpi;
  if (!(px > 0)) return 0;
  if (px >= 2.0e9) return 2000000000;
  return std::max<int32_t>(1, static_cast<int32_t>(std::lround(px)));
}

int32_t TMetafilePicture::BandRows(int32_t width) {
  const int64_t rows = kBandBytes / (int64_t{4} * std::max(1, width));
  return static_cast<int32_t>(std::clamp<int64_t>(rows, 1, kMaxSurfaceSide));
}

TSurfaceRef TMetafilePicture::CachedDib(size_t recordOffset, const uint8_t* header, size_t headerSize,
                                        const uint8_t* bits, size_t bitsSize) {
  if (auto it = dibs_.find(recordOffset); it != dibs_.end()) return it->second;
  TSurfaceRef s = DecodeDib(header, headerSize, bits, bitsSize);
  if (s) {
    const int64_t px = int64_t{cairo_image_surface_get_width(s.get())} * cairo_image_surface_get_height(s.get());
    if (cachedPixels_ + px <= kDibCachePixels) {
      dibs_[recordOffset] = s;
      cachedPixels_ += px;
    }
  }
  return s;
}

bool TMetafilePicture::Draw(int32_t width, int32_t height, uint32_t background, const BandSink& sink,
                            std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "The metafile picture has no area";
    return false;
  }
  if (width > kMaxSurfaceSide) {
    error = "The metafile picture is too wide to draw (" + std::to_string(width) + " pixels)";
    return false;
  }
  const int32_t bandRows = BandRows(width);
  bool ok = true;
  for (int32_t top = 0; ok && top < height; top += bandRows) {
    const int32_t rows = std::min(bandRows, height - top);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, rows);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      error = "There is not enough memory to draw the metafile";
      return false;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, (background & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                         ((background >> 16) & 0xFF) / 255.0);
    cairo_paint(cr);
    {
      TGdiDevice device(cr);
      ok = Play(device, width, height, top, error);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (ok && !sink(top, rows, cairo_image_surface_get_data(surface),
                    static_cast<size_t>(cairo_image_surface_get_stride(surface)))) {
      if (error.empty()) error = "Drawing the metafile was stopped";
      ok = false;
    }
    cairo_surface_destroy(surface);
  }
  dibs_.clear();
  cachedPixels_ = 0;
  return ok;
}
