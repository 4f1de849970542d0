/*
 * Plays GDI drawing calls onto a Cairo context. Logical points go through FullXform to device
 * pixels, where paths are built under an identity matrix. A shape call runs BeginShape, adds its
 * outline and ends in FinishShape, which stores the path while a path bracket is open and
 * otherwise asks Draws whether to paint. Draws numbers the operations: a survey pass records only
 * bounds and covers, and a drawing pass looks its numbers up in a visibility list, so both passes
 * must reach Draws in the same order. Clips are pixel regions kept in the current state and given
 * to Cairo just before painting.
 */
#include "platform/metafile/gdidevice.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Cairo keeps coordinates in 24.8 fixed point; points far outside any
// picture are pulled in so that they cannot wrap around.
constexpr double kCoordLimit = 4.0e6;

// Non-finite values become 0, not a limit: std::clamp would hand a NaN straight back, and later
// steps cast these coordinates to integers.
double Clamp(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kCoordLimit, kCoordLimit);
}

// Clip regions of more rectangles than this are refused: every clipping
// operation and every drawing under the clip costs time in proportion.
constexpr int kMaxClipRects = 65536;
// Clip paths are filled onto masks of at most this many bytes at a time...
constexpr int64_t kClipMaskBytes = int64_t{16} << 20;
// ...and all of a pass's together may cover its pixels this many times.
constexpr int64_t kMaxClipPathCover = 64;
// Up to this many rectangles a clip is handed to Cairo whole; a larger one
// only where a drawing reaches.
constexpr int kWholeClipRects = 64;

// The first pixel whose centre lies at or past an edge, as Cairo fills
// without anti-aliasing.
int32_t PixelEdge(double v) {
  // The negated comparison also catches NaN, whose cast to an integer would be undefined; it comes
  // out as the lower limit.
  if (!(v > -kCoordLimit)) return static_cast<int32_t>(-kCoordLimit);
  if (!(v < kCoordLimit)) return static_cast<int32_t>(kCoordLimit);
  // An edge at 2.5 gives 2, as pixel 2 has its centre exactly there, and an edge at 2.6 gives 3. A
  // span from 2.5 to 5.5 is therefore 2 up to but not including 5, that is pixels 2, 3 and 4.
  return static_cast<int32_t>(std::ceil(v - 0.5));
}

// The test is exact. A quarter turn also maps rectangles to upright ones, but its m12 and m21 are
// not zero, so it takes the slower route through a path.
bool AxisAligned(const TGdiXform& x) { return x.m12 == 0 && x.m21 == 0; }

// The far edges of a box are exclusive, so width is a plain difference. Inverted boxes, as
// Intersect can return, become zero-sized and not negative.
cairo_rectangle_int_t ToCairo(const TPixBox& b) {
  return {b.x0, b.y0, std::max(0, b.x1 - b.x0), std::max(0, b.y1 - b.y0)};
}

// Besides non-finite members this refuses transforms that flatten the plane. A scale of 1e-7 on
// both axes has a determinant of 1e-14 and is refused, since Cairo could not invert such a matrix.
bool Usable(const TGdiXform& x) {
  const double d = x.Determinant();
  return std::isfinite(x.m11) && std::isfinite(x.m12) && std::isfinite(x.m21) && std::isfinite(x.m22) &&
         std::isfinite(x.dx) && std::isfinite(x.dy) && std::isfinite(d) && std::fabs(d) > 1e-12;
}

}  // namespace

// The result applies a first and b second, so the order of arguments matters. With a scaling by 2
// and b moving by 10, x becomes 2x + 10; swapped, it becomes 2x + 20.
TGdiXform Combine(const TGdiXform& a, const TGdiXform& b) {
  TGdiXform r;
  r.m11 = a.m11 * b.m11 + a.m12 * b.m21;
  r.m12 = a.m11 * b.m12 + a.m12 * b.m22;
  r.m21 = a.m21 * b.m11 + a.m22 * b.m21;
  r.m22 = a.m21 * b.m12 + a.m22 * b.m22;
  r.dx = a.dx * b.m11 + a.dy * b.m21 + b.dx;
  r.dy = a.dx * b.m12 + a.dy * b.m22 + b.dy;
  return r;
}

// Boxes that do not meet give an inverted box: x ranges 0 to 4 and 6 to 9 yield x0 = 6 and x1 = 4.
// Test for emptiness before using the edges.
TPixBox TPixBox::Intersect(const TPixBox& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

// An empty box is left out altogether; taking its coordinates in would stretch the result towards
// wherever it happens to lie, such as the origin.
TPixBox Union(const TPixBox& a, const TPixBox& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Without a caller's counters the device counts into its own, so the drawing code can update work_
// without testing for null.
TGdiDevice::TGdiDevice(cairo_t* cr, TMetafileWork* work) : cr_(cr), work_(work ? work : &ownWork_) {
  // Without anti-aliasing a pixel is either painted in full or not at all. RectPixels, the covers
  // and the clip masks all count on that.
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  cairo_set_tolerance(cr_, 0.25);
}

void TGdiDevice::SetupEnhanced(double pixelsPerMmX, double pixelsPerMmY) {
  enhanced_ = true;
  pxPerMmX_ = pixelsPerMmX;
  pxPerMmY_ = pixelsPerMmY;
}

// The window starts out as large as the frame, so the scale is 1 until a record changes the
// extent. With a frame 200 wide, a window extent of 100 then gives a horizontal scale of 2.
void TGdiDevice::SetupWindows(double frameWidth, double frameHeight, double windowX, double windowY) {
  enhanced_ = false;
  frame_ = {frameWidth, frameHeight};
  s_.mapMode = kMmAnisotropic;
  s_.winOrg = {windowX, windowY};
  s_.winExt = frame_;
}

// ---- transforms ----

void TGdiDevice::SetMapMode(int32_t mode) {
  // Without enhanced_ set, PageXform does not consult the mapping mode, so a change is ignored
  // there.
  if (!enhanced_ || mode < kMmText || mode > kMmAnisotropic) return;
  s_.mapMode = mode;
}

void TGdiDevice::SetWindowExt(double x, double y) {
  if (x == 0 || y == 0) return;  // the GDI refuses a zero extent
  s_.winExt = {x, y};
}

void TGdiDevice::SetViewportExt(double x, double y) {
  if (x == 0 || y == 0) return;
  s_.vpExt = {x, y};
}

void TGdiDevice::ScaleWindowExt(double xn, double xd, double yn, double yd) {
  if (xd == 0 || yd == 0) return;
  // A zero numerator produces a zero extent, which the setter refuses. The old extent then stays,
  // and PageXform has a non-zero value to divide by.
  SetWindowExt(s_.winExt.x * xn / xd, s_.winExt.y * yn / yd);
}

void TGdiDevice::ScaleViewportExt(double xn, double xd, double yn, double yd) {
  if (xd == 0 || yd == 0) return;
  SetViewportExt(s_.vpExt.x * xn / xd, s_.vpExt.y * yn / yd);
}

void TGdiDevice::SetWorldTransform(const TGdiXform& x) {
  if (Usable(x)) s_.world = x;
}

void TGdiDevice::ModifyWorldTransform(const TGdiXform& x, uint32_t mode) {
  // Mode 1 resets the world transform, 2 applies the new one before the current one, 3 applies it
  // after, and 4 replaces it. An unusable matrix leaves the world as it was.
  switch (mode) {
    case 1: s_.world = TGdiXform{}; break;
    case 2: if (Usable(x)) s_.world = Combine(x, s_.world); break;
    case 3: if (Usable(x)) s_.world = Combine(s_.world, x); break;
    case 4: SetWorldTransform(x); break;
    default: break;
  }
}

TGdiXform TGdiDevice::PageXform() const {
  double sx = 1, sy = 1;
  if (!enhanced_) {
    // The window fills the frame.
    sx = frame_.x / s_.winExt.x;
    sy = frame_.y / s_.winExt.y;
  } else {
    // Logical unit size in millimetres of the fixed modes; y grows upwards.
    double mm = 0;
    switch (s_.mapMode) {
      case kMmLoMetric: mm = 0.1; break;
      case kMmHiMetric: mm = 0.01; break;
      case kMmLoEnglish: mm = 0.254; break;
      case kMmHiEnglish: mm = 0.0254; break;
      case kMmTwips: mm = 25.4 / 1440; break;
      default: break;
    }
    if (mm > 0) {
      // At 4 pixels per millimetre, 1440 twips are 25.4 mm and so 101.6 pixels.
      sx = mm * pxPerMmX_;
      sy = -mm * pxPerMmY_;
    } else if (s_.mapMode == kMmIsotropic || s_.mapMode == kMmAnisotropic) {
      sx = s_.vpExt.x / s_.winExt.x;
      sy = s_.vpExt.y / s_.winExt.y;
      if (s_.mapMode == kMmIsotropic) {
        // Both axes take the smaller magnitude but keep their own sign, so an axis that points the
        // other way still does: scales of 2 and -3 become 2 and -2.
        const double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
    }
  }
  TGdiXform p;
  p.m11 = sx;
  p.m22 = sy;
  const TGdiPoint vp = enhanced_ ? s_.vpOrg : TGdiPoint{};
  // The offset makes the window origin land on the viewport origin. With a window origin of 10, a
  // scale of 2 and a viewport origin of 100 it is 80, and logical 10 maps to 20 + 80 = 100.
  p.dx = vp.x - s_.winOrg.x * sx;
  p.dy = vp.y - s_.winOrg.y * sy;
  return p;
}

// The two axes are clamped separately, so a line to a point beyond the limit may change its slope,
// but it stays within what Cairo can hold.
TGdiPoint TGdiDevice::ToDevice(double x, double y) const {
  const TGdiPoint p = FullXform().Apply(x, y);
  return {Clamp(p.x), Clamp(p.y)};
}

// The square root of the area scale is the geometric mean of the two axes: scales of 2 and 8 give
// 4. Pens have one width in all directions, so they use this single factor.
double TGdiDevice::LinearScale() const {
  const double d = std::fabs(FullXform().Determinant());
  return std::isfinite(d) ? std::sqrt(d) : 1.0;
}

void TGdiDevice::SetMatrix(const TGdiXform& x) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, x.m11, x.m12, x.m21, x.m22, x.dx, x.dy);
  // Setting a singular matrix would put the context into an error state that it does not leave,
  // and later drawing would be lost. The inversion here is only a test.
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
    cairo_identity_matrix(cr_);
    return;
  }
  // The test above overwrote m with its inverse, so the matrix has to be built again.
  cairo_matrix_init(&m, x.m11, x.m12, x.m21, x.m22, x.dx, x.dy);
  cairo_set_matrix(cr_, &m);
}

// Red is in the lowest byte and blue in the third: 0x0000FF is pure red.
void TGdiDevice::SetSource(uint32_t color) {
  cairo_set_source_rgb(cr_, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
}

// ---- saved states ----

void TGdiDevice::SaveDC() {
  // Saves past 4096 are dropped, which bounds the memory that nested saves can take.
  if (saved_.size() < 4096) saved_.push_back(s_);
}

void TGdiDevice::RestoreDC(int32_t n) {
  const int64_t depth = static_cast<int64_t>(saved_.size());
  // Negative numbers count back from the top, positive ones from the bottom starting at 1. With
  // three saved states, -1 gives target 2, the newest, and 2 gives target 1, the second one saved.
  const int64_t target = n < 0 ? depth + n : static_cast<int64_t>(n) - 1;  // states left on the stack
  if (n == 0 || target < 0 || target >= depth) return;                      // the GDI refuses these
  s_ = saved_[static_cast<size_t>(target)];
  // The restored state leaves the stack together with those saved after it. The path and the open
  // bracket are not part of s_, so a restore does not touch them.
  saved_.resize(static_cast<size_t>(target));
}

// ---- shapes ----

void TGdiDevice::BeginShape() {
  // A cover left by an earlier shape must not be credited to this one; shapes that can vouch for
  // their pixels set it again after this call.
  coverPixels_ = {};
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  // Inside a bracket the path gathered so far is loaded first, so the new outline extends it and
  // FinishShape stores the two together.
  if (inPath_ && path_) cairo_append_path(cr_, path_.get());
}

bool TGdiDevice::SetBrushSource() {
  const TGdiBrush& b = s_.brush;
  if (b.style == kBsNull) return false;
  // A pattern brush without a surface falls through to its plain colour. Tiles start at the
  // output's origin, not at the shape, so neighbouring shapes with the same brush line up.
  if ((b.style == kBsPattern || b.style == kBsDibPattern) && b.pattern) {
    cairo_set_source_surface(cr_, b.pattern.get(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_REPEAT);
    return true;
  }
  if (b.style != kBsHatched) {
    SetSource(b.color);
    return true;
  }
  // Hatch lines on an 8 x 8 cell; the gaps show the background colour when
  // the background mode is opaque.
  cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* c = cairo_create(cell);
  cairo_set_antialias(c, CAIRO_ANTIALIAS_NONE);
  // In other background modes the cell is left as Cairo creates it, fully transparent, so what
  // lies beneath shows between the lines.
  if (s_.bkMode == 2) {
    cairo_set_source_rgb(c, (s_.bkColor & 0xFF) / 255.0, ((s_.bkColor >> 8) & 0xFF) / 255.0,
                         ((s_.bkColor >> 16) & 0xFF) / 255.0);
    cairo_paint(c);
  }
  cairo_set_source_rgb(c, (b.color & 0xFF) / 255.0, ((b.color >> 8) & 0xFF) / 255.0, ((b.color >> 16) & 0xFF) / 255.0);
  const uint32_t h = b.hatch;
  for (int i = 0; i < 8; ++i) {
    if (h == 0 || h == 4) cairo_rectangle(c, i, 4, 1, 1);                  // horizontal, cross
    if (h == 1 || h == 4) cairo_rectangle(c, 4, i, 1, 1);                  // vertical, cross
    if (h == 2 || h == 5) cairo_rectangle(c, i, 7 - i, 1, 1);              // forward diagonal, diagonal cross
    if (h == 3 || h == 5) cairo_rectangle(c, i, i, 1, 1);                  // backward diagonal, diagonal cross
  }
  cairo_fill(c);
  cairo_destroy(c);
  cairo_set_source_surface(cr_, cell, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_REPEAT);
  // The source pattern holds its own reference to the cell, so ours can be dropped at once.
  cairo_surface_destroy(cell);
  return true;
}

void TGdiDevice::StrokeCurrent() {
  const TGdiPen& p = s_.pen;
  const uint32_t style = p.style & kPsStyleMask;
  if (style == kPsNull) return;
  // The pen's width is logical and is turned into pixels here, because the path is stroked under
  // an identity matrix.
  double w = p.width * LinearScale();
  // Pens of at most one logical unit keep their dash style; the widths of
  // pens thinner than a pixel round up to one.
  const bool cosmetic = !(w > 1.0) || p.width <= 1;
  // Written as a negation so that a NaN width also ends up as one pixel.
  if (!(w > 1.0)) w = 1;
  // PathBounds uses the same cap; if the two differ, a stroke could reach outside the bounds given
  // to Draws.
  w = std::min(w, 1.0e5);
  SetSource(p.color);
  cairo_set_line_width(cr_, std::round(w) > 0 ? std::round(w) : 1);
  // The GDI dashes only one-pixel pens; wider ones of these styles draw solid.
  static const double kDash[] = {18, 6}, kDot[] = {3, 3}, kDashDot[] = {9, 6, 3, 6}, kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  // Dash lengths grow with the rounded pen. A pen of one logical unit drawn three pixels wide
  // turns the 18, 6 pattern into 54, 18.
  const double unit = std::round(w);
  auto dash = [&](const double* pattern, int n) {
    double scaled[6];
    for (int i = 0; i < n; ++i) scaled[i] = pattern[i] * unit;
    cairo_set_dash(cr_, scaled, n, 0);
  };
  // Cairo copies the dash array, so the local buffer may go away. The last branch is needed too,
  // since the context keeps the dashes of an earlier pen.
  if (cosmetic && style == kPsDash) dash(kDash, 2);
  else if (cosmetic && style == kPsDot) dash(kDot, 2);
  else if (cosmetic && style == kPsDashDot) dash(kDashDot, 4);
  else if (cosmetic && style == kPsDashDotDot) dash(kDashDotDot, 6);
  else cairo_set_dash(cr_, nullptr, 0, 0);
  const uint32_t cap = p.style & kPsEndcapMask, join = p.style & kPsJoinMask;
  cairo_set_line_cap(cr_, w <= 1 || cap == kPsEndcapFlat ? CAIRO_LINE_CAP_BUTT
                          : cap == kPsEndcapSquare        ? CAIRO_LINE_CAP_SQUARE
                                                          : CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, join == kPsJoinBevel  ? CAIRO_LINE_JOIN_BEVEL
                           : join == kPsJoinMiter ? CAIRO_LINE_JOIN_MITER
                                                  : CAIRO_LINE_JOIN_ROUND);
  cairo_set_miter_limit(cr_, s_.miterLimit);
  // Odd widths are centred on pixel centres, as the GDI's lines are.
  const bool odd = static_cast<int64_t>(std::round(w)) % 2 == 1;
  // A path already in the context does not move when the matrix changes, so it is copied out and
  // added again under the shift. A one-pixel line at y = 3 would straddle rows 2 and 3; shifted to
  // 3.5 it covers exactly row 3.
  if (odd) {
    cairo_path_t* path = cairo_copy_path(cr_);
    cairo_new_path(cr_);
    cairo_translate(cr_, 0.5, 0.5);
    cairo_append_path(cr_, path);
    cairo_path_destroy(path);
    cairo_stroke(cr_);
    cairo_identity_matrix(cr_);
  } else {
    cairo_stroke(cr_);
  }
}

void TGdiDevice::FinishShape(bool fill, bool stroke) {
  // In a bracket nothing is painted and no operation number is taken; the outline just becomes the
  // new stored path.
  if (inPath_) {
    path_ = CopyPath();
    return;
  }
  const bool pen = stroke && (s_.pen.style & kPsStyleMask) != kPsNull;
  const bool brush = fill && s_.brush.style != kBsNull;
  const TPixBox bounds = brush || pen ? PathBounds(pen) : TPixBox{};
  // Hatched and pattern brushes may leave gaps through which earlier drawings show, so only a
  // plain colour can count as hiding what lies under it.
  const bool solid = brush && s_.brush.style != kBsHatched &&
                     !((s_.brush.style == kBsPattern || s_.brush.style == kBsDibPattern) && s_.brush.pattern);
  // Draws is called even when there is neither pen nor brush and the bounds are empty. Skipping
  // the call would shift the numbers of all later operations against the survey's.
  if (!Draws(bounds, solid && !coverPixels_.Empty() ? &coverPixels_ : nullptr)) {
    cairo_new_path(cr_);
    return;
  }
  if (fill && SetBrushSource()) {
    cairo_set_fill_rule(cr_, s_.polyFillMode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    // The fill comes first and keeps the path, so the pen can follow the same outline on top of
    // it.
    cairo_fill_preserve(cr_);
  }
  if (stroke) StrokeCurrent();
  cairo_new_path(cr_);
}

// The caller guarantees that from + count lies within pts. With moveFirst false the first point is
// joined by a line to the figure in progress, or starts one if there is none.
void TGdiDevice::AddPolyline(const std::vector<TGdiPoint>& pts, size_t from, size_t count, bool moveFirst) {
  for (size_t i = 0; i < count; ++i) {
    const TGdiPoint d = ToDevice(pts[from + i].x, pts[from + i].y);
    if (i == 0 && (moveFirst || !cairo_has_current_point(cr_))) cairo_move_to(cr_, d.x, d.y);
    else cairo_line_to(cr_, d.x, d.y);
  }
}

// Outside a bracket this only notes the position, in logical units, so a later change of transform
// still applies to it. Inside one it also starts a new figure in the stored path.
void TGdiDevice::MoveTo(double x, double y) {
  s_.cur = {x, y};
  if (!inPath_) return;
  BeginShape();
  const TGdiPoint d = ToDevice(x, y);
  cairo_move_to(cr_, d.x, d.y);
  path_ = CopyPath();
}

void TGdiDevice::LineTo(double x, double y) {
  BeginShape();
  // In a bracket the start point joins the open figure. A bracket that is still empty has no
  // current point, and then AddPolyline moves there first.
  AddPolyline({s_.cur, {x, y}}, 0, 2, !inPath_);
  s_.cur = {x, y};
  FinishShape(false, true);
}

void TGdiDevice::Polyline(const std::vector<TGdiPoint>& pts) {
  if (pts.empty()) return;
  BeginShape();
  AddPolyline(pts, 0, pts.size(), true);
  FinishShape(false, true);
}

void TGdiDevice::PolylineTo(const std::vector<TGdiPoint>& pts) {
  if (pts.empty()) return;
  std::vector<TGdiPoint> all{s_.cur};
  all.insert(all.end(), pts.begin(), pts.end());
  BeginShape();
  AddPolyline(all, 0, all.size(), !inPath_);
  s_.cur = pts.back();
  FinishShape(false, true);
}

void TGdiDevice::AddBeziers(const std::vector<TGdiPoint>& pts, size_t from, size_t curves) {
  // Points are taken in threes and an incomplete last group is dropped: 8 points starting from
  // index 1 make two curves and leave index 7 unused. Cairo's current point must already be the
  // start of the first curve.
  for (size_t i = from; i + 3 <= pts.size() && curves > 0; i += 3, --curves) {
    const TGdiPoint a = ToDevice(pts[i].x, pts[i].y), b = ToDevice(pts[i + 1].x, pts[i + 1].y),
                    c = ToDevice(pts[i + 2].x, pts[i + 2].y);
    cairo_curve_to(cr_, a.x, a.y, b.x, b.y, c.x, c.y);
    s_.cur = pts[i + 2];
  }
}

void TGdiDevice::PolyBezier(const std::vector<TGdiPoint>& pts) {
  if (pts.empty()) return;
  BeginShape();
  const TGdiPoint d = ToDevice(pts[0].x, pts[0].y);
  cairo_move_to(cr_, d.x, d.y);
  const TGdiPoint keep = s_.cur;
  AddBeziers(pts, 1);
  s_.cur = keep;  // PolyBezier leaves the current position alone
  FinishShape(false, true);
}

void TGdiDevice::PolyBezierTo(const std::vector<TGdiPoint>& pts) {
  BeginShape();
  // Inside a bracket the curve continues the current figure.
  if (!inPath_ || !cairo_has_current_point(cr_)) {
    const TGdiPoint d = ToDevice(s_.cur.x, s_.cur.y);
    cairo_move_to(cr_, d.x, d.y);
  }
  AddBeziers(pts, 0);
  FinishShape(false, true);
}

// kinds must hold at least as many entries as pts, since it is indexed without a check.
void TGdiDevice::PolyDraw(const std::vector<TGdiPoint>& pts, const std::vector<uint8_t>& kinds) {
  BeginShape();
  if (!cairo_has_current_point(cr_)) {
    const TGdiPoint d = ToDevice(s_.cur.x, s_.cur.y);
    cairo_move_to(cr_, d.x, d.y);
  }
  for (size_t i = 0; i < pts.size(); ++i) {
    // Bits 1 and 2 tell the kind: 6 is a move, 4 a curve point and anything else a line. Bit 0
    // asks for the figure to be closed. A curve point without two more behind it is drawn as a
    // line.
    const uint8_t kind = kinds[i] & 6;
    if (kind == 4 && i + 2 < pts.size()) {
      AddBeziers(pts, i, 1);  // moves the current position to the curve's end
      i += 2;
    } else {
      const TGdiPoint d = ToDevice(pts[i].x, pts[i].y);
      if (kind == 6) cairo_move_to(cr_, d.x, d.y);
      else cairo_line_to(cr_, d.x, d.y);
      s_.cur = pts[i];
    }
    // After a curve, i already stands on its last point, so that point's flag decides whether the
    // figure closes.
    if (kinds[i] & 1) cairo_close_path(cr_);
  }
  FinishShape(false, true);
}

void TGdiDevice::PolyPolygon(const std::vector<TGdiPoint>& pts, const std::vector<size_t>& counts) {
  // All polygons go into one path, so the fill rule settles overlaps: a square inside another is a
  // hole under the even-odd rule.
  BeginShape();
  size_t at = 0;
  for (size_t n : counts) {
    // at never exceeds the size, so the subtraction cannot wrap, while at + n could. A count that
    // runs past the points ends the list, and the polygons before it are still drawn.
    if (n > pts.size() - at) break;
    if (n >= 2) {
      AddPolyline(pts, at, n, true);
      cairo_close_path(cr_);
    }
    at += n;
  }
  FinishShape(true, true);
}

void TGdiDevice::PolyPolyline(const std::vector<TGdiPoint>& pts, const std::vector<size_t>& counts) {
  BeginShape();
  size_t at = 0;
  for (size_t n : counts) {
    if (n > pts.size() - at) break;
    AddPolyline(pts, at, n, true);
    at += n;
  }
  FinishShape(false, true);
}

void TGdiDevice::RegionRects(const std::vector<double>& rects, double frameWidth, double frameHeight) {
  for (size_t i = 0; i + 3 < rects.size(); i += 4) {
    const double l = rects[i], t = rects[i + 1], r = rects[i + 2], b = rects[i + 3];
    if (frameWidth <= 0) {
      Rectangle(l, t, r, b);
      continue;
    }
    // The frame is four bands, each drawn with the current brush and pen as an operation of its
    // own. For 0, 0, 100, 50 with a frame 5 wide and 3 high they are rows 0 to 3 and 47 to 50, and
    // columns 0 to 5 and 95 to 100.
    Rectangle(l, t, r, t + frameHeight);
    Rectangle(l, b - frameHeight, r, b);
    Rectangle(l, t, l + frameWidth, b);
    Rectangle(r - frameWidth, t, r, b);
  }
}

void TGdiDevice::Rectangle(double l, double t, double r, double b) {
  BeginShape();
  AddLogicalRect(l, t, r, b);
  // RectPixels returns an empty box for a rotated or sheared rectangle, which then claims no
  // cover.
  if (!inPath_) coverPixels_ = RectPixels(l, t, r, b);
  FinishShape(true, true);
}

// Angles are in radians on the unit circle, which the signed radii stretch, so swapped edges
// mirror the arc. A zero radius or a vanishing area adds nothing to the path.
void TGdiDevice::AddEllipseArc(double l, double t, double r, double b, double a1, double a2, bool newFigure,
                               bool clockwise) {
  const double rx = (r - l) / 2, ry = (b - t) / 2;
  if (rx == 0 || ry == 0) return;
  // Ellipses reaching far past the output are drawn as clamped polylines:
  // Cairo would flatten them into millions of segments.
  const TGdiXform f = FullXform();
  bool far = false;
  for (const TGdiPoint& c : {f.Apply(l, t), f.Apply(r, t), f.Apply(l, b), f.Apply(r, b)})
    far = far || !(std::fabs(c.x) < kCoordLimit && std::fabs(c.y) < kCoordLimit);
  if (!(std::fabs(f.Determinant() * rx * ry) > 1e-6)) return;  // too thin to show, and singular for Cairo
  if (far) {
    const double cx = (l + r) / 2, cy = (t + b) / 2;
    constexpr int kSteps = 256;
    for (int i = 0; i <= kSteps; ++i) {
      // Here the direction comes from the order of a1 and a2 alone, so callers must pass angles
      // that already run the way clockwise says.
      const double a = a1 + (a2 - a1) * i / kSteps;
      const TGdiPoint d = ToDevice(cx + rx * std::cos(a), cy + ry * std::sin(a));
      if (i == 0 && (newFigure || !cairo_has_current_point(cr_))) cairo_move_to(cr_, d.x, d.y);
      else cairo_line_to(cr_, d.x, d.y);
    }
    return;
  }
  // Save and restore cover the matrix but not the path, so the arc stays in the path after the
  // identity matrix returns.
  cairo_save(cr_);
  SetMatrix(FullXform());
  cairo_translate(cr_, (l + r) / 2, (t + b) / 2);
  cairo_scale(cr_, rx, ry);
  // Without a new sub-path Cairo joins the arc's start to the current point with a line. Pies,
  // ArcTo and the straight sides of RoundRect rely on that line.
  if (newFigure) cairo_new_sub_path(cr_);
  if (clockwise) cairo_arc(cr_, 0, 0, 1, a1, a2);
  else cairo_arc_negative(cr_, 0, 0, 1, a1, a2);
  cairo_restore(cr_);
}

void TGdiDevice::Ellipse(double l, double t, double r, double b) {
  BeginShape();
  AddEllipseArc(l, t, r, b, 0, 2 * kPi, true, true);
  cairo_close_path(cr_);
  if (!inPath_) {
    // The rectangle inscribed in the ellipse, less two pixels for the
    // flattening of the curve, is sure to be painted.
    const double cx = (l + r) / 2, cy = (t + b) / 2, hx = (r - l) / 2 / std::sqrt(2.0),
                 hy = (b - t) / 2 / std::sqrt(2.0);
    // For an ellipse 200 by 100 at the origin and a scale of 1, the half sides are 70.7 and 35.4.
    // The box is 29 to 171 by 15 to 85, and 31 to 169 by 17 to 83 after the two-pixel trim. Small
    // ellipses end up with an inverted box, which FinishShape ignores.
    const TPixBox inner = RectPixels(cx - hx, cy - hy, cx + hx, cy + hy);
    // Ellipses reaching far out are drawn as coarser polylines.
    const TPixBox outer = CornersBounds({{l, t}, {r, b}});
    const int32_t near = static_cast<int32_t>(kCoordLimit / 2);
    if (TPixBox{-near, -near, near, near}.Contains(outer))
      coverPixels_ = {inner.x0 + 2, inner.y0 + 2, inner.x1 - 2, inner.y1 - 2};
  }
  FinishShape(true, true);
}

void TGdiDevice::RoundRect(double l, double t, double r, double b, double w, double h) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  // A corner as wide or high as the rectangle is the largest possible; past that the quarter arcs
  // would overlap.
  w = std::min(std::fabs(w), r - l);
  h = std::min(std::fabs(h), b - t);
  if (w <= 0 || h <= 0) return Rectangle(l, t, r, b);
  BeginShape();
  cairo_new_sub_path(cr_);
  // The corners follow each other from top right to top left in the direction of increasing
  // angles, so the lines Cairo adds between them are the sides.
  AddEllipseArc(r - w, t, r, t + h, -kPi / 2, 0, false, true);
  AddEllipseArc(r - w, b - h, r, b, 0, kPi / 2, false, true);
  AddEllipseArc(l, b - h, l + w, b, kPi / 2, kPi, false, true);
  AddEllipseArc(l, t, l + w, t + h, kPi, 3 * kPi / 2, false, true);
  cairo_close_path(cr_);
  FinishShape(true, true);
}

void TGdiDevice::ArcShape(int32_t shape, double l, double t, double r, double b, double xs, double ys, double xe,
                          double ye) {
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  if (rx == 0 || ry == 0) return;
  // Angles on the unit circle of the ellipse's own frame.
  const double a1 = std::atan2((ys - cy) / ry, (xs - cx) / rx), a2 = std::atan2((ye - cy) / ry, (xe - cx) / rx);
  // Counter-clockwise as seen on the output: with the logical axes in the
  // output's orientation that is the direction of decreasing angles.
  const bool sameOrientation = FullXform().Determinant() * (rx * ry) > 0;
  // With matching orientation a clockwise arc has increasing angles; a mirrored transform or
  // swapped edges reverse that.
  const bool increasing = sameOrientation == s_.arcClockwise;
  double e = a2;
  // The end is wound until it lies past the start in the drawing direction. From 90 to 0 degrees,
  // increasing angles end at 360 and sweep 270, while decreasing ones sweep 90. Equal angles give
  // the whole ellipse.
  if (increasing) {
    while (e <= a1) e += 2 * kPi;
  } else {
    while (e >= a1) e -= 2 * kPi;
  }
  BeginShape();
  if (shape == kShapeArcTo) {
    const TGdiPoint d = ToDevice(cx + rx * std::cos(a1), cy + ry * std::sin(a1));
    if (inPath_ && cairo_has_current_point(cr_)) cairo_line_to(cr_, d.x, d.y);
    else {
      const TGdiPoint c = ToDevice(s_.cur.x, s_.cur.y);
      cairo_move_to(cr_, c.x, c.y);
      cairo_line_to(cr_, d.x, d.y);
    }
  } else if (shape == kShapePie) {
    const TGdiPoint c = ToDevice(cx, cy);
    cairo_move_to(cr_, c.x, c.y);
  }
  // Arcs and chords start a figure of their own; for the other two the point set above is the
  // start, and the arc is joined to it.
  AddEllipseArc(l, t, r, b, a1, e, shape == kShapeArc || shape == kShapeChord, increasing);
  if (shape == kShapeArcTo) s_.cur = {cx + rx * std::cos(a2), cy + ry * std::sin(a2)};
  const bool closed = shape == kShapeChord || shape == kShapePie;
  if (closed) cairo_close_path(cr_);
  FinishShape(closed, true);
}

void TGdiDevice::SetPixel(double x, double y, uint32_t color) {
  if (inPath_) return;
  const TGdiPoint d = ToDevice(x, y);
  // The pixel that contains the point is wanted here, hence floor and not the centre rule of
  // PixelEdge.
  const int32_t px = static_cast<int32_t>(std::floor(d.x)), py = static_cast<int32_t>(std::floor(d.y));
  if (!Draws({px, py, px + 1, py + 1})) return;
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, std::floor(d.x), std::floor(d.y), 1, 1);
  SetSource(color);
  cairo_fill(cr_);
}

// This goes past Draws: it takes no operation number, does not bring the clip up to date and
// paints in a survey pass too, so those steps rest with the caller.
void TGdiDevice::FillSolid(double l, double t, double r, double b, uint32_t color) {
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  AddLogicalRect(l, t, r, b);
  SetSource(color);
  cairo_fill(cr_);
}

// ---- paths ----

TGdiDevice::TPathRef TGdiDevice::CopyPath() {
  // Cairo returns a copied path in user coordinates, so the matrix must be the identity for the
  // copy to hold device pixels.
  cairo_identity_matrix(cr_);
  return TPathRef(cairo_copy_path(cr_), cairo_path_destroy);
}

void TGdiDevice::BeginPath() {
  inPath_ = true;
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  path_ = CopyPath();
}

// The path stays in path_ until UsePath or SelectClipPath takes it; each uses it once and then
// drops it.
void TGdiDevice::EndPath() { inPath_ = false; }

void TGdiDevice::AbortPath() {
  inPath_ = false;
  path_.reset();
}

void TGdiDevice::CloseFigure() {
  if (!inPath_) return;
  BeginShape();
  cairo_close_path(cr_);
  path_ = CopyPath();
}

void TGdiDevice::UsePath(bool fill, bool stroke) {
  if (inPath_ || !path_) return;
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  cairo_append_path(cr_, path_.get());
  path_.reset();
  FinishShape(fill, stroke);
}

// ---- what a drawing may touch ----

bool TGdiDevice::Draws(const TPixBox& bounds, const TPixBox* cover) {
  // The number is taken before any decision, so skipped operations count as well.
  const size_t op = nextOp_++;
  if (survey_) {
    // Under a clip the fill may leave parts of its rectangle alone.
    if (cover && !s_.clip && !cover->Intersect(bounds).Empty())
      survey_->covers.push_back({op, cover->Intersect(bounds)});
    // There is one entry for each operation, empty bounds included, which keeps the list in step
    // with the operation numbers.
    survey_->bounds.push_back(bounds);
    return false;
  }
  // An operation the survey did not see is drawn.
  const bool draw = !visible_ || op >= visible_->size() || (*visible_)[op];
  if (draw) {
    ++work_->draws;
    work_->drawnPixels += bounds.Intersect(limits_).Area();
    // The clip is brought up to date only for operations that are drawn, so clips that nothing
    // visible uses are not handed to Cairo.
    ApplyClip(bounds);
  } else {
    ++work_->drawsSkipped;
  }
  return draw;
}

TPixBox TGdiDevice::PathBounds(bool stroke) {
  double x1, y1, x2, y2;
  cairo_identity_matrix(cr_);
  cairo_path_extents(cr_, &x1, &y1, &x2, &y2);
  // Cairo reports all zeros for an empty path. The current point tells that apart from a path that
  // consists of the origin itself.
  if (x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0 && !cairo_has_current_point(cr_)) return {};
  double margin = 1;
  if (stroke) {
    // Half the pen, stretched by a miter or a square cap at most.
    const double w = std::min(std::max(1.0, s_.pen.width * LinearScale()), 1.0e5);
    // A pen 10 pixels wide with a miter limit of 10 adds 50 + 1 to the first pixel, 52 in all. The
    // factor of at least 2 leaves room for square caps, and the spare pixels for rounding and the
    // half-pixel shift.
    margin += w * std::max(2.0, s_.miterLimit) / 2 + 1;
  }
  return {PixelEdge(x1 - margin), PixelEdge(y1 - margin), PixelEdge(x2 + margin) + 1, PixelEdge(y2 + margin) + 1};
}

TPixBox TGdiDevice::RectPixels(double l, double t, double r, double b) const {
  if (!AxisAligned(FullXform())) return {};
  const TGdiPoint a = ToDevice(l, t), c = ToDevice(r, b);
  // The corners are sorted because a flipped axis, as in the metric modes, swaps them on the
  // output.
  return {PixelEdge(std::min(a.x, c.x)), PixelEdge(std::min(a.y, c.y)), PixelEdge(std::max(a.x, c.x)),
          PixelEdge(std::max(a.y, c.y))};
}

// Two opposite corners bound a rectangle only while it stays upright. Ellipse may pass two, since
// RectPixels gives it no cover under a rotation.
TPixBox TGdiDevice::CornersBounds(std::initializer_list<TGdiPoint> logical) const {
  double x1 = kCoordLimit, y1 = kCoordLimit, x2 = -kCoordLimit, y2 = -kCoordLimit;
  for (const TGdiPoint& p : logical) {
    const TGdiPoint d = ToDevice(p.x, p.y);
    x1 = std::min(x1, d.x), y1 = std::min(y1, d.y), x2 = std::max(x2, d.x), y2 = std::max(y2, d.y);
  }
  if (x1 > x2) return {};
  return {PixelEdge(x1) - 1, PixelEdge(y1) - 1, PixelEdge(x2) + 2, PixelEdge(y2) + 2};
}

// ---- clipping ----
//
// The clip is a region of output pixels, as the GDI keeps it. Each
// clipping record combines one area with it once; saved states share
// regions, and Cairo is given the region again only when it changed. A
// clip path is worked out only over the pixels being drawn.

cairo_region_t* TGdiDevice::PathRegion(const cairo_path_t* path, cairo_fill_rule_t rule) {
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  cairo_append_path(cr_, path);
  double x1, y1, x2, y2;
  cairo_path_extents(cr_, &x1, &y1, &x2, &y2);
  cairo_new_path(cr_);
  // Worked out over the band alone: a path's clip costs like a drawing.
  const TPixBox box =
      TPixBox{PixelEdge(x1) - 1, PixelEdge(y1) - 1, PixelEdge(x2) + 1, PixelEdge(y2) + 1}.Intersect(limits_);
  if (box.Empty()) return cairo_region_create();
  clipPathPixels_ += box.Area();
  // The total runs over all clip paths so far. For a picture of 1000 by 1000 pixels the limit is
  // 64 million plus about one million; the fixed part leaves tiny pictures some room.
  if (clipPathPixels_ > kMaxClipPathCover * limits_.Area() + (int64_t{1} << 20)) {
    if (error_.empty())
      error_ = "The metafile's clip paths cover its picture more than " + std::to_string(kMaxClipPathCover) +
               " times over";
    return cairo_region_create();
  }
  // The path filled without anti-aliasing onto masks of its bounds, a
  // strip of rows at a time, read back as runs of covered pixels.
  const int w = box.x1 - box.x0;
  // A box 1000 pixels wide is worked through in strips of 16777 rows; a very wide one still gets
  // one row at a time.
  const int strip = static_cast<int>(std::max<int64_t>(1, kClipMaskBytes / w));
  std::vector<cairo_rectangle_int_t> runs;
  for (int top = box.y0; top < box.y1 && error_.empty(); top += strip) {
    const int rows = std::min(strip, box.y1 - top);
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, rows);
    cairo_t* m = cairo_create(mask);
    cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
    // The shift puts the strip's first pixel at the mask's corner. Being whole pixels, it leaves
    // the same centres covered as in a direct fill.
    cairo_translate(m, -box.x0, -top);
    cairo_append_path(m, path);
    cairo_set_fill_rule(m, rule);
    cairo_fill(m);
    cairo_destroy(m);
    cairo_surface_flush(mask);
    if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS) {
      const uint8_t* bits = cairo_image_surface_get_data(mask);
      const int stride = cairo_image_surface_get_stride(mask);
      for (int y = 0; y < rows; ++y) {
        const uint8_t* row = bits + static_cast<ptrdiff_t>(stride) * y;
        for (int x = 0; x < w;) {
          // With box.x0 at 10, a row of 0, 255, 255, 0, 255 gives a run of 2 at 11 and a run of 1
          // at 14.
          if (!row[x]) { ++x; continue; }
          const int start = x;
          while (x < w && row[x]) ++x;
          runs.push_back({box.x0 + start, top + y, x - start, 1});
        }
      }
    }
    cairo_surface_destroy(mask);
    // Runs may outnumber the rectangle limit because the region merges equal rows: an upright box
    // of 100 rows is 100 runs but one rectangle.
    if (runs.size() > static_cast<size_t>(kMaxClipRects) * 4 && error_.empty())
      error_ = "The metafile's clip path is too intricate to draw";
  }
  work_->clipBoxes += static_cast<int64_t>(runs.size());
  if (!error_.empty()) return cairo_region_create();
  return cairo_region_create_rectangles(runs.data(), static_cast<int>(runs.size()));
}

// Corners come in fours, in order around each rectangle, so entries i and i + 2 are opposite. The
// caller owns the region returned.
cairo_region_t* TGdiDevice::CornersRegion(const std::vector<TGdiPoint>& corners, bool axisAligned) {
  if (!axisAligned) {
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    for (size_t i = 0; i + 3 < corners.size(); i += 4) {
      cairo_move_to(cr_, corners[i].x, corners[i].y);
      for (size_t k = 1; k < 4; ++k) cairo_line_to(cr_, corners[i + k].x, corners[i + k].y);
      cairo_close_path(cr_);
    }
    TPathRef p = CopyPath();
    cairo_new_path(cr_);
    // The winding rule keeps the overlap of rectangles that run the same way round; even-odd would
    // cut it out.
    return PathRegion(p.get(), CAIRO_FILL_RULE_WINDING);
  }
  std::vector<cairo_rectangle_int_t> rects;
  // These limits reach beyond the drawn rows, so a part of the clip that is out of view now can
  // still be moved into it by OffsetClip.
  const TPixBox limits = RegionLimits();
  for (size_t i = 0; i + 3 < corners.size(); i += 4) {
    const TGdiPoint a = corners[i], b = corners[i + 2];
    const TPixBox px = TPixBox{PixelEdge(std::min(a.x, b.x)), PixelEdge(std::min(a.y, b.y)),
                               PixelEdge(std::max(a.x, b.x)), PixelEdge(std::max(a.y, b.y))}
                           .Intersect(limits);
    if (!px.Empty()) rects.push_back(ToCairo(px));
  }
  work_->clipBoxes += static_cast<int64_t>(rects.size());
  return cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
}

// Takes ownership of area, on the early returns as well. A null area counts as an empty one.
void TGdiDevice::CombineClip(cairo_region_t* area, int32_t mode) {
  if (mode < kRgnAnd || mode > kRgnCopy) {
    if (area) cairo_region_destroy(area);
    return;
  }
  if (survey_) {
    // Only whether a clip is set matters to the survey: OR with no clip
    // leaves everything drawable.
    if (!(mode == kRgnOr && !s_.clip)) s_.clip = std::make_shared<const TClip>(nullptr);
    return;
  }
  if (!area) area = cairo_region_create();
  const cairo_region_t* current = s_.clip ? s_.clip->region : nullptr;
  cairo_region_t* result = nullptr;
  if (mode == kRgnCopy) {
    result = area;
    area = nullptr;
  } else if (mode == kRgnAnd) {
    result = area;
    area = nullptr;
    if (current) cairo_region_intersect(result, current);
  } else if (mode == kRgnOr && !current) {
    cairo_region_destroy(area);
    return;  // everything stays drawable
  } else {
    // No clip stands for every pixel.
    const cairo_rectangle_int_t all = ToCairo(RegionLimits());
    // The current region may be shared with saved states, so the result is built in a copy.
    // Changing it in place would change what RestoreDC brings back.
    result = current ? cairo_region_copy(current) : cairo_region_create_rectangle(&all);
    if (mode == kRgnOr) cairo_region_union(result, area);
    else if (mode == kRgnXor) cairo_region_xor(result, area);
    else cairo_region_subtract(result, area);
  }
  if (area) {
    work_->clipBoxes += cairo_region_num_rectangles(area);
    cairo_region_destroy(area);
  }
  if (current) work_->clipBoxes += cairo_region_num_rectangles(current);
  const int count = cairo_region_num_rectangles(result);
  work_->clipBoxes += count;
  // On too many rectangles the old clip stays in force and the message is set, unless an earlier
  // one is already there.
  if (count > kMaxClipRects) {
    cairo_region_destroy(result);
    if (error_.empty())
      error_ = "The metafile's clipping region has more than " + std::to_string(kMaxClipRects) + " rectangles";
    return;
  }
  s_.clip = std::make_shared<const TClip>(result);
}

// For a band of rows 100 to 200 this is rows 0 to 300, one band's height to spare on either side,
// across the full coordinate range.
TPixBox TGdiDevice::RegionLimits() const {
  const int32_t rows = limits_.y1 - limits_.y0;
  return {-static_cast<int32_t>(kCoordLimit), limits_.y0 - rows, static_cast<int32_t>(kCoordLimit), limits_.y1 + rows};
}

void TGdiDevice::ApplyClip(const TPixBox& bounds) {
  const cairo_region_t* region = s_.clip ? s_.clip->region : nullptr;
  // Comparing the shared pointers is enough, as a changed clip is a new object. applied_ also
  // keeps its clip alive, so its address cannot be reused for another one.
  const int n = region ? cairo_region_num_rectangles(region) : 0;
  // What Cairo holds serves when it is this clip, whole or over bounds.
  if (applied_ == s_.clip && (n <= kWholeClipRects || appliedOver_.Contains(bounds))) return;
  applied_ = s_.clip;
  // Clipping uses up the context's current path, yet Draws is called after the shape has been
  // built, so the path is put aside here and added back at the end.
  cairo_path_t* shape = cairo_copy_path(cr_);  // the drawing's path, built already
  cairo_identity_matrix(cr_);
  // Cairo can only narrow a clip, so the old one has to go before a different one is set.
  cairo_reset_clip(cr_);
  if (region) {
    cairo_new_path(cr_);
    int first = 0, last = n;
    cairo_rectangle_int_t r;
    if (n > kWholeClipRects) {
      // The rectangles run top to bottom: those in the rows of bounds.
      appliedOver_ = bounds;
      // The search finds the first rectangle whose lower edge lies below the top of bounds. The
      // ones before it cannot touch the drawing.
      int lo = 0, hi = n;
      while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        cairo_region_get_rectangle(region, mid, &r);
        if (r.y + r.height <= bounds.y0) lo = mid + 1;
        else hi = mid;
      }
      first = lo;
    }
    for (int i = first; i < last; ++i) {
      cairo_region_get_rectangle(region, i, &r);
      ++work_->clipBoxes;
      if (n > kWholeClipRects) {
        // Further rectangles start no higher than this one, so the loop can end; one that only
        // misses the columns is skipped, as the next may still hit.
        if (r.y >= bounds.y1) break;
        if (r.x >= bounds.x1 || r.x + r.width <= bounds.x0) continue;
      }
      cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
    }
    // An empty path clips everything away, as an empty region should.
    cairo_clip(cr_);
  }
  cairo_new_path(cr_);
  cairo_append_path(cr_, shape);
  cairo_path_destroy(shape);
}

void TGdiDevice::AddLogicalRect(double l, double t, double r, double b) {
  AddPolyline({{l, t}, {r, t}, {r, b}, {l, b}}, 0, 4, true);
  cairo_close_path(cr_);
}

void TGdiDevice::IntersectClipRect(double l, double t, double r, double b) {
  const TGdiXform f = FullXform();
  // The survey needs only the fact that a clip is set, so no region is worked out; CombineClip
  // stores a clip without one.
  if (survey_) return CombineClip(nullptr, kRgnAnd);
  CombineClip(CornersRegion({ToDevice(l, t), ToDevice(r, t), ToDevice(r, b), ToDevice(l, b)}, AxisAligned(f)),
              kRgnAnd);
}

// With no clip set yet, the rectangle is cut out of the whole of RegionLimits.
void TGdiDevice::ExcludeClipRect(double l, double t, double r, double b) {
  const TGdiXform f = FullXform();
  if (survey_) return CombineClip(nullptr, kRgnDiff);
  CombineClip(CornersRegion({ToDevice(l, t), ToDevice(r, t), ToDevice(r, b), ToDevice(l, b)}, AxisAligned(f)),
              kRgnDiff);
}

void TGdiDevice::SelectClipRects(const std::vector<double>& rects, int32_t mode, bool logical) {
  if (rects.size() < 4) {
    // Copying from an empty list removes the clip, so everything can be drawn again.
    if (mode == kRgnCopy) {
      s_.clip.reset();
    }
    return;
  }
  if (survey_) return CombineClip(nullptr, mode);
  // Rectangles that are not logical go through base_ alone, without the world and page transforms.
  // The reference keeps the temporary alive until the end of the function.
  const TGdiXform& x = logical ? FullXform() : base_;
  std::vector<TGdiPoint> corners;
  corners.reserve(rects.size());
  for (size_t i = 0; i + 3 < rects.size(); i += 4) {
    const double l = rects[i], t = rects[i + 1], r = rects[i + 2], b = rects[i + 3];
    for (const TGdiPoint& p : {x.Apply(l, t), x.Apply(r, t), x.Apply(r, b), x.Apply(l, b)})
      corners.push_back({Clamp(p.x), Clamp(p.y)});
  }
  CombineClip(CornersRegion(corners, AxisAligned(x)), mode);
}

void TGdiDevice::OffsetClip(double dx, double dy) {
  // Moving a clip does not change whether there is one, which is all the survey tracks.
  if (!s_.clip || survey_) return;
  const TGdiXform f = FullXform();
  // An offset is a distance, so only the linear part of the transform applies: 10 units at a scale
  // of 2 move the clip 20 pixels wherever the origin lies.
  const double ox = dx * f.m11 + dy * f.m21, oy = dx * f.m12 + dy * f.m22;
  if (!std::isfinite(ox) || !std::isfinite(oy)) return;
  // Saved states may share this region, so a copy is moved.
  cairo_region_t* moved = cairo_region_copy(s_.clip->region);
  cairo_region_translate(moved, static_cast<int>(std::lround(std::clamp(ox, -kCoordLimit, kCoordLimit))),
                         static_cast<int>(std::lround(std::clamp(oy, -kCoordLimit, kCoordLimit))));
  const cairo_rectangle_int_t all = ToCairo(RegionLimits());
  cairo_region_intersect_rectangle(moved, &all);
  work_->clipBoxes += cairo_region_num_rectangles(moved);
  s_.clip = std::make_shared<const TClip>(moved);
}

void TGdiDevice::SelectClipPath(int32_t mode) {
  if (inPath_ || !path_) return;
  TPathRef p = path_;
  // The path is dropped before the survey returns, so both passes go on with the same state; p
  // keeps it alive for PathRegion.
  path_.reset();
  if (survey_) return CombineClip(nullptr, mode);
  CombineClip(PathRegion(p.get(), s_.polyFillMode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD), mode);
}
