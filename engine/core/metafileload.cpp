/*
 * Chooses the size a metafile is drawn at, then rasterises it in up to two passes over the same
 * buffer size. The colour pass fills the buffer's pixels; the alpha pass draws again over the key
 * colour and writes only the alpha plane, leaving those pixels alone. Both receive the picture in
 * bands of rows through a sink, which steps the progress record once per row and returns false
 * once it is aborted.
 */
#include "core/metafileload.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/progress.h"
#include "core/pxbitmap.h"

namespace {

// Computes value * num / den rounded to nearest, in 64 bits so the product cannot overflow: 100 *
// 200 / 300 gives 20150 / 300 = 67. A zero den, from a picture without natural extent, gives 0.
int32_t Scaled(int64_t value, int64_t num, int64_t den) {
  if (den <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, (value * num + den / 2) / den));
}

bool DrawPass(IMetafilePicture& picture, TPxBitmap& buffer, uint32_t background, TProgressRec& progress,
              const IMetafilePicture::BandSink& sink) {
  std::string error;
  if (picture.Draw(buffer.Width(), buffer.Height(), background, sink, error)) return true;
  progress.Fail(error.empty() ? "The metafile could not be drawn" : error);
  return false;
}

}  // namespace

TMetafileSize MetafileDrawSize(int32_t naturalWidth, int32_t naturalHeight, int32_t width, int32_t height) {
  TMetafileSize s;
  const int64_t nw = std::max(0, naturalWidth), nh = std::max(0, naturalHeight);
  if (width > 0 && height > 0) {
    s = {width, height};
  } else if (width > 0) {
    s = {width, Scaled(width, nh, nw)};
  } else if (height > 0) {
    s = {Scaled(height, nw, nh), height};
  } else {
    s = {static_cast<int32_t>(nw), static_cast<int32_t>(nh)};
  }
  const int32_t larger = std::max(s.width, s.height);
  // With a zero side there is no ratio to keep, so such a size is returned as it is.
  if (larger > kMaxMetafileSide && s.width > 0 && s.height > 0) {
    if (s.width >= s.height) {
      // The shorter side is scaled first, while s.width still holds the old divisor: 20000 x 5000
      // becomes 16000 x 4000. The floor of 1 keeps a very thin picture from losing its short side.
      s.height = std::max(1, Scaled(s.height, kMaxMetafileSide, s.width));
      s.width = kMaxMetafileSide;
    } else {
      s.width = std::max(1, Scaled(s.width, kMaxMetafileSide, s.height));
      s.height = kMaxMetafileSide;
    }
  }
  return s;
}

bool DrawMetafileColours(IMetafilePicture& picture, TPxBitmap& buffer, uint32_t background, TProgressRec& progress) {
  const int32_t width = buffer.Width();
  return DrawPass(picture, buffer, background, progress,
                  [&](int32_t first, int32_t rows, const uint8_t* bgrx, size_t stride) {
                    for (int32_t y = 0; y < rows; ++y) {
                      const uint8_t* src = bgrx + stride * y;
                      uint8_t* dst = buffer.RowPointer(first + y);
                      // Source pixels take 4 bytes and buffer pixels 3, so the fourth byte is
                      // dropped.
                      for (int32_t x = 0; x < width; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
                      progress.Step();
                    }
                    return !progress.Aborted();
                  });
}

bool DrawMetafileAlpha(IMetafilePicture& picture, TPxBitmap& buffer, TProgressRec& progress) {
  TPxBitmap* alpha = buffer.AlphaPlane();
  if (!alpha || !alpha->HasPixels()) {
    progress.Fail("There is not enough memory for the metafile's transparency");
    return false;
  }
  const int32_t width = buffer.Width();
  bool full = true;
  const bool ok = DrawPass(picture, buffer, kMetafileKeyColor, progress,
                           [&](int32_t first, int32_t rows, const uint8_t* bgrx, size_t stride) {
                             for (int32_t y = 0; y < rows; ++y) {
                               const uint8_t* src = bgrx + stride * y;
                               uint8_t* dst = alpha->RowPointer(first + y);
                               for (int32_t x = 0; x < width; ++x) {
                                 const uint8_t* p = src + 4 * x;
                                 // Only an exact match of all three bytes counts as background; 1,
                                 // 2, 4 is already opaque.
                                 const bool key = p[0] == 1 && p[1] == 2 && p[2] == 3;
                                 dst[x] = key ? 0 : 255;
                                 full = full && !key;
                               }
                               progress.Step();
                             }
                             return !progress.Aborted();
                           });
  // Set even after a failed draw, so it describes the whole picture only when the result is true.
  alpha->IsFull = full;
  return ok;
}
