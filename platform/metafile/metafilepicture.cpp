/*
 * Plays a metafile's records several times: first onto a one-pixel surface to collect the bounds
 * and opaque rectangles of its operations, then onto a fresh Cairo surface for each band of rows.
 * The survey is kept in whole-picture pixels, so any band can be cut out of it to decide what to
 * draw. Bands go to the sink from top to bottom, and the first failure of a play, an allocation or
 * the sink ends the drawing. Bitmaps decoded in one play can serve the later ones.
 */
#include "platform/metafile/metafilepicture.h"

#include <algorithm>
#include <cmath>

#include "core/decodebudget.h"
#include "platform/metafile/dibimage.h"
#include "platform/metafile/gdidevice.h"

namespace {
constexpr int64_t kBandBytes = int64_t{16} << 20;
constexpr int64_t kMaxBandBytes = int64_t{256} << 20;
// Band memory a file's bytes vouch for, half of what a decode may take.
constexpr int64_t kBandBytesPerDataByte = 24;
// Cairo's image surfaces are at most this wide.
constexpr int32_t kMaxSurfaceSide = 32767;
// Decoded bitmaps kept between bands, in pixels.
constexpr int64_t kDibCachePixels = int64_t{64} << 20;
// Rectangles of the area known to be painted over, per band; past this
// the later opaque fills are not looked at, and more is drawn than needed.
constexpr int kMaxCoverRects = 64;

cairo_rectangle_int_t ToCairo(const TPixBox& b) { return {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0}; }

// The operations a band draws: those whose bounds reach into the band and
// do not lie inside what later opaque rectangles paint over there.
void BandVisibility(const TGdiSurvey& survey, const TPixBox& band, std::vector<bool>& visible) {
  const std::vector<TPixBox>& ops = survey.bounds;
  visible.assign(ops.size(), false);
  cairo_region_t* covered = cairo_region_create();
  size_t next = survey.covers.size();  // covers of the operations before the current one
  // Going from the last operation to the first means that covered holds only what is painted
  // later. The covers must be in ascending order of operation index, since next only moves down.
  for (size_t i = ops.size(); i-- > 0;) {
    const TPixBox* cover = nullptr;
    while (next > 0 && survey.covers[next - 1].first >= i) {
      --next;
      if (survey.covers[next].first == i) cover = &survey.covers[next].second;
    }
    const TPixBox b = ops[i].Intersect(band);
    if (b.Empty()) continue;
    const cairo_rectangle_int_t r = ToCairo(b);
    // An operation is tested before its own rectangle joins the region; otherwise an opaque fill
    // would hide itself.
    if (cairo_region_contains_rectangle(covered, &r) == CAIRO_REGION_OVERLAP_IN) continue;
    visible[i] = true;
    const TPixBox c = cover ? cover->Intersect(band) : TPixBox{};
    if (!c.Empty() && cairo_region_num_rectangles(covered) < kMaxCoverRects) {
      const cairo_rectangle_int_t cr = ToCairo(c);
      cairo_region_union_rectangle(covered, &cr);
    }
  }
  cairo_region_destroy(covered);
}

}  // namespace

int32_t InchesToPixels(double inches, int32_t dpi) {
  const double px = inches * dpi;
  // Written as a negation so that NaN also gives 0.
  if (!(px > 0)) return 0;
  if (px >= 2.0e9) return 2000000000;
  return std::max<int32_t>(1, static_cast<int32_t>(std::lround(px)));
}

int32_t TMetafilePicture::BandRows(int32_t width, size_t dataBytes) {
  // The file size is capped before multiplying, so the product cannot overflow. A 1 MiB file gives
  // 16 + 24 = 40 MiB, or 10485 rows at a width of 1000; from 10 MiB on, the 256 MiB limit holds.
  const int64_t vouched = kBandBytesPerDataByte * static_cast<int64_t>(std::min<size_t>(dataBytes, kMaxBandBytes));
  const int64_t bytes = std::min(kMaxBandBytes, kBandBytes + vouched);
  const int64_t rows = bytes / (int64_t{4} * std::max(1, width));
  return static_cast<int32_t>(std::clamp<int64_t>(rows, 1, kMaxSurfaceSide));
}

TSurfaceRef TMetafilePicture::CachedDib(size_t recordAt, const uint8_t* header, size_t headerSize,
                                        const uint8_t* bits, size_t bitsSize) {
  if (auto it = dibs_.find(recordAt); it != dibs_.end()) return it->second;
  TSurfaceRef s = DecodeDib(header, headerSize, bits, bitsSize);
  if (s) {
    const int64_t px = int64_t{cairo_image_surface_get_width(s.get())} * cairo_image_surface_get_height(s.get());
    // A bitmap that would pass the limit is still returned, but it is decoded again at its next
    // use, as is one that failed to decode.
    if (cachedPixels_ + px <= kDibCachePixels) {
      dibs_[recordAt] = s;
      cachedPixels_ += px;
    }
  }
  return s;
}

bool TMetafilePicture::Survey(int32_t width, int32_t height, TGdiSurvey& survey, std::string& error) {
  // Paths and their extents need a context, but nothing is drawn on it.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  bool ok;
  {
    // The inner block ends the device's life before the context it was given is destroyed.
    TGdiDevice device(cr, &work_);
    device.SetLimits(width, height);
    device.StartSurvey(&survey);
    ++work_.passes;
    ok = Play(device, width, height, 0, error);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return ok;
}

bool TMetafilePicture::Draw(int32_t width, int32_t height, uint32_t background, const BandSink& sink,
                            std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "The metafile picture has no area";
    return false;
  }
  // Only the width is limited here, because BandRows already keeps a band's height within what
  // Cairo accepts.
  if (width > kMaxSurfaceSide) {
    error = "The metafile picture is too wide to draw (" + std::to_string(width) + " pixels)";
    return false;
  }
  TGdiSurvey survey;
  bool ok = Survey(width, height, survey, error);
  const int32_t bandRows = std::min(height, BandRows(width, data_.size()));
  // The band's memory is charged to the decode running, if any.
  const int64_t bandBytes = int64_t{4} * width * bandRows;
  TPxDecodeBudget* budget = ok ? CurrentDecodeBudget() : nullptr;
  if (budget && !budget->Take(bandBytes)) {
    error = "There is not enough memory to draw the metafile";
    return false;
  }
  std::vector<bool> visible;
  for (int32_t top = 0; ok && top < height; top += bandRows) {
    const int32_t rows = std::min(bandRows, height - top);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, rows);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      error = "There is not enough memory to draw the metafile";
      ok = false;
      break;
    }
    cairo_t* cr = cairo_create(surface);
    // The background holds red in its low byte, then green, then blue.
    cairo_set_source_rgb(cr, (background & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                         ((background >> 16) & 0xFF) / 255.0);
    cairo_paint(cr);
    BandVisibility(survey, {0, top, width, top + rows}, visible);
    {
      TGdiDevice device(cr, &work_);
      // The device is limited to the band, yet Play gets the full height and top, so the scale
      // stays the same in each band and only the offset changes.
      device.SetLimits(width, rows);
      device.UseVisibility(drawHidden_ ? nullptr : &visible);
      ++work_.passes;
      ok = Play(device, width, height, top, error);
    }
    cairo_destroy(cr);
    // Cairo requires a flush before its pixels are read directly. The sink must use them during
    // the call, as the surface is destroyed right after it.
    cairo_surface_flush(surface);
    if (ok && !sink(top, rows, cairo_image_surface_get_data(surface),
                    static_cast<size_t>(cairo_image_surface_get_stride(surface)))) {
      if (error.empty()) error = "Drawing the metafile was stopped";
      ok = false;
    }
    cairo_surface_destroy(surface);
  }
  if (budget) budget->Give(bandBytes);
  dibs_.clear();
  cachedPixels_ = 0;
  return ok;
}

const TMetafileWork* MetafileWork(const IMetafilePicture& picture) {
  const auto* ours = dynamic_cast<const TMetafilePicture*>(&picture);
  return ours ? &ours->Work() : nullptr;
}

void SetMetafileDrawHidden(IMetafilePicture& picture, bool on) {
  if (auto* ours = dynamic_cast<TMetafilePicture*>(&picture)) ours->SetDrawHidden(on);
}
