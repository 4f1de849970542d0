// Raster operations of the device context: images stretched onto logical
// rectangles and pattern fills. The common raster operations map onto
// Cairo operators; the rarer ones draw as a plain copy.
#include <algorithm>
#include <cmath>
#include <vector>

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

namespace {

TShadedPoint Between(const TShadedPoint& p, const TShadedPoint& q, double t) {
  return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t,
          p.b + (q.b - p.b) * t};
}

// The part of a convex polygon on the inner side of one edge of a box
// (axis 0: x, 1: y; keep those >= at, or <= at when upper). Shading is
// linear across a triangle, so colours interpolated along the cut edges
// shade the part exactly as the whole.
std::vector<TShadedPoint> ClipTo(const std::vector<TShadedPoint>& in, int axis, double at, bool upper) {
  std::vector<TShadedPoint> out;
  auto inside = [&](const TShadedPoint& p) { return upper ? (axis ? p.y : p.x) <= at : (axis ? p.y : p.x) >= at; };
  for (size_t i = 0; i < in.size(); ++i) {
    const TShadedPoint& p = in[i];
    const TShadedPoint& q = in[(i + 1) % in.size()];
    const bool pin = inside(p), qin = inside(q);
    if (pin) out.push_back(p);
    if (pin != qin) {
      const double a = axis ? p.y : p.x, b = axis ? q.y : q.x;
      out.push_back(Between(p, q, (at - a) / (b - a)));
    }
  }
  return out;
}

}  // namespace

void TGdiDevice::GradientTriangle(const TGdiVertex& a, const TGdiVertex& b, const TGdiVertex& c) {
  if (inPath_ || !Draws(CornersBounds({{a.x, a.y}, {b.x, b.y}, {c.x, c.y}}))) return;
  std::vector<TShadedPoint> polygon;
  for (const TGdiVertex* v : {&a, &b, &c}) {
    const TGdiPoint p = ToDevice(v->x, v->y);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    polygon.push_back({p.x, p.y, v->r, v->g, v->b});
  }
  // Cairo's mesh rasteriser works in proportion to a patch's whole size,
  // inside the raster or not: a triangle reaching far beyond the limits is
  // cut to them (with a margin) first, and the part drawn as a fan.
  const double margin = 32;
  const double x0 = limits_.x0 - margin, x1 = limits_.x1 + margin;
  const double y0 = limits_.y0 - margin, y1 = limits_.y1 + margin;
  for (const TShadedPoint& p : polygon) {
    if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) continue;
    polygon = ClipTo(ClipTo(ClipTo(ClipTo(polygon, 0, x0, false), 0, x1, true), 1, y0, false), 1, y1, true);
    break;
  }
  for (size_t i = 1; i + 1 < polygon.size(); ++i) FillShadedTriangle(polygon[0], polygon[i], polygon[i + 1]);
}

void TGdiDevice::FillShadedTriangle(const TShadedPoint& a, const TShadedPoint& b, const TShadedPoint& c) {
  const double width = std::max({a.x, b.x, c.x}) - std::min({a.x, b.x, c.x});
  const double height = std::max({a.y, b.y, c.y}) - std::min({a.y, b.y, c.y});
  work_->shadedPixels += static_cast<int64_t>(std::min(width * height, 1e18));
  cairo_pattern_t* mesh = cairo_pattern_create_mesh();
  cairo_mesh_pattern_begin_patch(mesh);
  const TShadedPoint* corners[3] = {&a, &b, &c};
  cairo_mesh_pattern_move_to(mesh, a.x, a.y);
  cairo_mesh_pattern_line_to(mesh, b.x, b.y);
  cairo_mesh_pattern_line_to(mesh, c.x, c.y);
  for (int i = 0; i < 3; ++i)
    cairo_mesh_pattern_set_corner_color_rgb(mesh, i, corners[i]->r, corners[i]->g, corners[i]->b);
  cairo_mesh_pattern_end_patch(mesh);
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  cairo_move_to(cr_, a.x, a.y);
  cairo_line_to(cr_, b.x, b.y);
  cairo_line_to(cr_, c.x, c.y);
  cairo_close_path(cr_);
  cairo_set_source(cr_, mesh);
  cairo_fill(cr_);
  cairo_pattern_destroy(mesh);
}
