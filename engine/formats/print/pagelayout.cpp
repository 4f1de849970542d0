#include "formats/print/pagelayout.h"

#include <algorithm>

namespace {
// A resolution the file never gave is taken as 72 dots per inch: one pixel
// per point.
double PointsFor(int32_t pixels, int32_t dpi) { return pixels * 72.0 / (dpi > 0 ? dpi : 72); }
}  // namespace

TPagePlacement PlaceOnPage(int32_t pixelsWide, int32_t pixelsHigh, int32_t dpiX, int32_t dpiY, int32_t paperWidth,
                           int32_t paperHeight) {
  TPagePlacement p;
  p.Width = PointsFor(pixelsWide, dpiX);
  p.Height = PointsFor(pixelsHigh, dpiY);
  if (paperWidth <= 0 || paperHeight <= 0) {
    p.PageWidth = p.Width;
    p.PageHeight = p.Height;
    return p;
  }
  p.PageWidth = paperWidth;
  p.PageHeight = paperHeight;
  const double scale = std::min({1.0, p.PageWidth / p.Width, p.PageHeight / p.Height});
  p.Width *= scale;
  p.Height *= scale;
  p.X = (p.PageWidth - p.Width) / 2;
  p.Y = (p.PageHeight - p.Height) / 2;
  return p;
}
