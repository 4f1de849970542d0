// The drawing objects a metafile creates and selects, as the device context
// keeps them: pens, brushes, fonts. Colours are 0x00BBGGRR as in the files.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum : uint32_t {
  kPsSolid = 0, kPsDash = 1, kPsDot = 2, kPsDashDot = 3, kPsDashDotDot = 4, kPsNull = 5, kPsInsideFrame = 6,
  kPsStyleMask = 0x0F, kPsEndcapMask = 0x0F00, kPsEndcapSquare = 0x0100, kPsEndcapFlat = 0x0200,
  kPsJoinMask = 0xF000, kPsJoinBevel = 0x1000, kPsJoinMiter = 0x2000,
};

enum : uint32_t { kBsSolid = 0, kBsNull = 1, kBsHatched = 2, kBsPattern = 3, kBsDibPattern = 5 };

struct TGdiPen {
  uint32_t style = kPsSolid;
  double width = 0;  // logical units; 0 = one device pixel
  uint32_t color = 0;
};

// A cairo surface shared by the brushes that use it.
using TSurfaceRef = std::shared_ptr<cairo_surface_t>;
inline TSurfaceRef MakeSurfaceRef(cairo_surface_t* s) {
  return TSurfaceRef(s, [](cairo_surface_t* p) { if (p) cairo_surface_destroy(p); });
}

struct TGdiBrush {
  uint32_t style = kBsSolid;
  uint32_t color = 0xFFFFFF;
  uint32_t hatch = 0;
  TSurfaceRef pattern;  // kBsPattern / kBsDibPattern
};

struct TGdiFont {
  double height = -12;  // logical units; negative: character height, positive: cell height
  double width = 0;
  int32_t escapement = 0;  // tenths of a degree, anticlockwise
  int32_t weight = 400;
  bool italic = false, underline = false, strikeOut = false;
  uint8_t charset = 0;
  std::string face;  // UTF-8
};

// One entry of a metafile's object table.
struct TGdiObject {
  enum TKind { None, Pen, Brush, Font, Region, Other } kind = None;
  TGdiPen pen;
  TGdiBrush brush;
  TGdiFont font;
  std::vector<double> region;  // rectangles, l, t, r, b each
};
