// Raster operations of the device context: images stretched onto logical
// rectangles and pattern fills. The common raster operations map onto
// Cairo operators; the rarer ones draw as a plain copy.
#include <cmath>

#include "platform/metafile/gdidevice.h"

namespace {

enum : uint32_t {
  kSrcCopy = 0x00CC0020, kSrcPaint = 0x00EE0086, kSrcAnd = 0x008800C6, kSrcInvert = 0x00660046,
  kPatCopy = 0x00F00021, kPatInvert = 0x005A0049, kDstInvert = 0x00550009, kBlackness = 0x00000042,
  kWhiteness = 0x00FF0062,
};

cairo_operator_t OperatorFor(uint32_t rop) {
  switch (rop) {
    case kSrcAnd: return CAIRO_OPERATOR_MULTIPLY;
    case kSrcPaint: return CAIRO_OPERATOR_LIGHTEN;
    case kSrcInvert:
    case kPatInvert: return CAIRO_OPERATOR_DIFFERENCE;
    default: return CAIRO_OPERATOR_OVER;
  }
}

}  // namespace

void TGdiDevice::DrawImage(cairo_surface_t* image, double sx, double sy, double sw, double sh, double x, double y,
                           double w, double h, uint32_t rop) {
  if (inPath_ || !image || sw == 0 || sh == 0 || w == 0 || h == 0) return;
  // A stretch Cairo cannot invert would leave the context unusable.
  const double det = FullXform().Determinant() * (w / sw) * (h / sh);
  if (!(std::isfinite(det) && std::fabs(det) > 1e-9)) return;
  if (!Draws(CornersBounds({{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}}))) return;
  cairo_save(cr_);
  SetMatrix(FullXform());
  cairo_new_path(cr_);
  cairo_rectangle(cr_, x, y, w, h);
  cairo_translate(cr_, x, y);
  cairo_scale(cr_, w / sw, h / sh);
  cairo_translate(cr_, -sx, -sy);
  cairo_set_source_surface(cr_, image, 0, 0);
  // Reduced pictures are averaged; enlarged ones keep exact colours.
  const double shrink = std::fabs(w / sw) * LinearScale();
  cairo_pattern_set_filter(cairo_get_source(cr_), shrink < 0.75 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr_, OperatorFor(rop));
  cairo_fill(cr_);
  cairo_restore(cr_);
  cairo_identity_matrix(cr_);
}

void TGdiDevice::PatBlt(double x, double y, double w, double h, uint32_t rop) {
  if (inPath_) return;
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  AddLogicalRect(x, y, x + w, y + h);
  bool draw = true;
  if (rop == kBlackness) SetSource(0);
  else if (rop == kWhiteness || rop == kDstInvert) SetSource(0xFFFFFF);
  else draw = SetBrushSource();
  if (rop != kPatCopy && rop != kBlackness && rop != kWhiteness && rop != kDstInvert && rop != kPatInvert)
    draw = draw && rop != 0x00AA0029;  // the destination left alone
  const cairo_operator_t op = rop == kDstInvert ? CAIRO_OPERATOR_DIFFERENCE : OperatorFor(rop);
  // A solid colour copied over a rectangle hides what lies under it.
  const bool solid = rop == kBlackness || rop == kWhiteness ||
                     (s_.brush.style == kBsSolid || ((s_.brush.style == kBsPattern || s_.brush.style == kBsDibPattern) &&
                                                     !s_.brush.pattern));
  const TPixBox bounds = draw ? CornersBounds({{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}}) : TPixBox{};
  const TPixBox cover = solid && op == CAIRO_OPERATOR_OVER ? RectPixels(x, y, x + w, y + h) : TPixBox{};
  draw = draw && Draws(bounds, cover.Empty() ? nullptr : &cover);
  if (draw) {
    cairo_set_operator(cr_, op);
    cairo_fill(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  }
  cairo_new_path(cr_);
}

void TGdiDevice::GradientRect(const TGdiVertex& a, const TGdiVertex& b, bool vertical) {
  if (inPath_ || !Draws(CornersBounds({{a.x, a.y}, {b.x, a.y}, {a.x, b.y}, {b.x, b.y}}))) return;
  const TGdiPoint p0 = ToDevice(a.x, a.y), p1 = ToDevice(vertical ? a.x : b.x, vertical ? b.y : a.y);
  cairo_pattern_t* g = cairo_pattern_create_linear(p0.x, p0.y, p1.x, p1.y);
  cairo_pattern_add_color_stop_rgb(g, 0, a.r, a.g, a.b);
  cairo_pattern_add_color_stop_rgb(g, 1, b.r, b.g, b.b);
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  AddLogicalRect(a.x, a.y, b.x, b.y);
  cairo_set_source(cr_, g);
  cairo_fill(cr_);
  cairo_pattern_destroy(g);
}

void TGdiDevice::GradientTriangle(const TGdiVertex& a, const TGdiVertex& b, const TGdiVertex& c) {
  if (inPath_ || !Draws(CornersBounds({{a.x, a.y}, {b.x, b.y}, {c.x, c.y}}))) return;
  cairo_pattern_t* mesh = cairo_pattern_create_mesh();
  cairo_mesh_pattern_begin_patch(mesh);
  const TGdiVertex* corners[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    const TGdiPoint p = ToDevice(corners[i]->x, corners[i]->y);
    if (i == 0) cairo_mesh_pattern_move_to(mesh, p.x, p.y);
    else cairo_mesh_pattern_line_to(mesh, p.x, p.y);
  }
  for (int i = 0; i < 3; ++i)
    cairo_mesh_pattern_set_corner_color_rgb(mesh, i, corners[i]->r, corners[i]->g, corners[i]->b);
  cairo_mesh_pattern_end_patch(mesh);
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  AddPolyline({{a.x, a.y}, {b.x, b.y}, {c.x, c.y}}, 0, 3, true);
  cairo_close_path(cr_);
  cairo_set_source(cr_, mesh);
  cairo_fill(cr_);
  cairo_pattern_destroy(mesh);
}
