// Where an image goes on a printed page: its size in points follows its
// resolution, a picture larger than the page is scaled down to fit (aspect
// kept), and it is centred. A paper size of 0 or less makes the page the
// size of the picture.
#pragma once

#include <cstdint>

struct TPagePlacement {
  double PageWidth = 0, PageHeight = 0;  // points
  double X = 0, Y = 0;                   // lower-left corner of the picture, points from the page's
  double Width = 0, Height = 0;          // picture size on the page, points
};

TPagePlacement PlaceOnPage(int32_t pixelsWide, int32_t pixelsHigh, int32_t dpiX, int32_t dpiY, int32_t paperWidth,
                           int32_t paperHeight);
