// A device context in the manner of the Windows GDI, drawing with Cairo: the
// state a metafile changes (mapping, transforms, selected objects, colours,
// modes, current position, clipping, the path bracket, the saved-state
// stack) and the drawing operations its records ask for. Shapes are drawn
// aliased, as the GDI draws them, so that background colours stay exact.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/metafile/gdiobjects.h"
#include "platform/metafile/mfwork.h"

struct TGdiPoint {
  double x = 0, y = 0;
};

// A corner of a gradient fill: a logical point and its colour (0..1).
struct TGdiVertex {
  double x = 0, y = 0, r = 0, g = 0, b = 0;
};
// A gradient corner in device pixels.
struct TShadedPoint {
  double x = 0, y = 0, r = 0, g = 0, b = 0;
};

// An affine transform in the GDI's XFORM order: x' = x*m11 + y*m21 + dx,
// y' = x*m12 + y*m22 + dy.
struct TGdiXform {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  TGdiPoint Apply(double x, double y) const { return {x * m11 + y * m21 + dx, x * m12 + y * m22 + dy}; }
  double Determinant() const { return m11 * m22 - m12 * m21; }
};
// first, then second.
TGdiXform Combine(const TGdiXform& first, const TGdiXform& second);

enum : int32_t {
  kMmText = 1, kMmLoMetric = 2, kMmHiMetric = 3, kMmLoEnglish = 4, kMmHiEnglish = 5, kMmTwips = 6,
  kMmIsotropic = 7, kMmAnisotropic = 8,
};
enum : int32_t { kRgnAnd = 1, kRgnOr = 2, kRgnXor = 3, kRgnDiff = 4, kRgnCopy = 5 };
enum : int32_t { kShapeArc, kShapeChord, kShapePie, kShapeArcTo };

// Farther than any output pixel.
constexpr int32_t kPixFar = int32_t{1} << 30;

// A rectangle of output pixels, x0 <= x < x1, y0 <= y < y1; empty when
// either side is not positive.
struct TPixBox {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  int64_t Area() const { return Empty() ? 0 : int64_t{x1 - x0} * (y1 - y0); }
  TPixBox Intersect(const TPixBox& o) const;
  bool Contains(const TPixBox& o) const { return o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1; }
};
// The smallest rectangle holding both.
TPixBox Union(const TPixBox& a, const TPixBox& b);

// What the survey pass learns of the drawing operations, in pixels of the
// whole output: the bounds each may touch, by order, and, for those that
// fill a rectangle with a solid colour and no clip, the rectangle they
// paint over opaquely, hiding whatever was drawn there before.
struct TGdiSurvey {
  std::vector<TPixBox> bounds;
  std::vector<std::pair<size_t, TPixBox>> covers;  // operation, rectangle; by order
};

class TGdiDevice {
 public:
  // How logical coordinates reach the reference device: an enhanced
  // metafile follows its mapping mode on a device of the given pixels per
  // millimetre; a Windows metafile maps its window onto a frame of fixed
  // size (the placeable bounds), whatever its mapping mode says.
  explicit TGdiDevice(cairo_t* cr, TMetafileWork* work = nullptr);
  TGdiDevice(const TGdiDevice&) = delete;
  TGdiDevice& operator=(const TGdiDevice&) = delete;

  void SetupEnhanced(double pixelsPerMmX, double pixelsPerMmY);
  void SetupWindows(double frameWidth, double frameHeight, double windowX, double windowY);
  // Reference device pixels to output pixels (scale and band offset).
  void SetBase(const TGdiXform& base) { base_ = base; }
  // The output pixels being drawn: the band, or the whole picture for the
  // survey.
  void SetLimits(int32_t width, int32_t height) { limits_ = {0, 0, width, height}; }
  // A survey plays the records without touching any raster and notes every
  // drawing operation. A drawing pass given the survey's verdicts draws
  // only the operations marked in visible (by the same order); without
  // them it draws everything.
  void StartSurvey(TGdiSurvey* survey) { survey_ = survey; }
  void UseVisibility(const std::vector<bool>* visible) { visible_ = visible; }
  // Set when the records asked for more than the device does within its
  // bounds of work: a clip region of too many rectangles, clip paths over
  // too many pixels.
  const std::string& Error() const { return error_; }

  // ---- state ----
  void SetMapMode(int32_t mode);
  void SetWindowOrg(double x, double y) { s_.winOrg = {x, y}; }
  void SetWindowExt(double x, double y);
  void SetViewportOrg(double x, double y) { s_.vpOrg = {x, y}; }
  void SetViewportExt(double x, double y);
  void OffsetWindowOrg(double x, double y) { s_.winOrg.x += x; s_.winOrg.y += y; }
  void OffsetViewportOrg(double x, double y) { s_.vpOrg.x += x; s_.vpOrg.y += y; }
  void ScaleWindowExt(double xn, double xd, double yn, double yd);
  void ScaleViewportExt(double xn, double xd, double yn, double yd);
  const TGdiPoint& WindowExt() const { return s_.winExt; }
  void SetWorldTransform(const TGdiXform& x);
  // 1 identity, 2 left multiply, 3 right multiply, 4 set.
  void ModifyWorldTransform(const TGdiXform& x, uint32_t mode);

  void SelectPen(const TGdiPen& p) { s_.pen = p; }
  void SelectBrush(const TGdiBrush& b) { s_.brush = b; }
  void SelectFont(const TGdiFont& f) { s_.font = f; }
  void SetTextColor(uint32_t c) { s_.textColor = c; }
  void SetBkColor(uint32_t c) { s_.bkColor = c; }
  void SetBkMode(int32_t m) { s_.bkMode = m; }
  void SetTextAlign(uint32_t a) { s_.textAlign = a; }
  void SetPolyFillMode(int32_t m) { s_.polyFillMode = m; }
  void SetArcDirection(int32_t d) { s_.arcClockwise = d == 2; }
  int32_t ArcDirection() const { return s_.arcClockwise ? 2 : 1; }
  void SetMiterLimit(double m) { if (m >= 1 && m < 1000) s_.miterLimit = m; }
  void SetTextJustification(double extra) { (void)extra; }

  void SaveDC();
  // n < 0: that many levels back; n > 0: back to the state saved as level n.
  void RestoreDC(int32_t n);

  // ---- drawing (logical coordinates) ----
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void Polyline(const std::vector<TGdiPoint>& pts);
  void PolylineTo(const std::vector<TGdiPoint>& pts);
  void PolyBezier(const std::vector<TGdiPoint>& pts);
  void PolyBezierTo(const std::vector<TGdiPoint>& pts);
  // Points with a kind each: 6 move, 2 line, 4 Bézier (three points),
  // bit 1 closing the figure.
  void PolyDraw(const std::vector<TGdiPoint>& pts, const std::vector<uint8_t>& kinds);
  void Polygon(const std::vector<TGdiPoint>& pts) { PolyPolygon(pts, {pts.size()}); }
  void PolyPolygon(const std::vector<TGdiPoint>& pts, const std::vector<size_t>& counts);
  void PolyPolyline(const std::vector<TGdiPoint>& pts, const std::vector<size_t>& counts);
  void Rectangle(double l, double t, double r, double b);
  // A region's rectangles (left, top, right, bottom, ...) with the current
  // brush and pen: filled whole, or, with a frame width and height above 0,
  // only a frame of that size along each rectangle's inside edges.
  void RegionRects(const std::vector<double>& rects, double frameWidth = 0, double frameHeight = 0);
  void RoundRect(double l, double t, double r, double b, double w, double h);
  void Ellipse(double l, double t, double r, double b);
  void ArcShape(int32_t shape, double l, double t, double r, double b, double xs, double ys, double xe, double ye);
  void SetPixel(double x, double y, uint32_t color);
  // Fills a logical rectangle with a colour, neither pen nor brush.
  void FillSolid(double l, double t, double r, double b, uint32_t color);
  // Pattern and constant raster operations on a rectangle (PatBlt).
  void PatBlt(double x, double y, double w, double h, uint32_t rop);
  // The source rectangle of an image surface onto a logical rectangle.
  void DrawImage(cairo_surface_t* image, double sx, double sy, double sw, double sh, double x, double y, double w,
                 double h, uint32_t rop);
  // Gradient fills: a rectangle between two corners (across or, vertical,
  // downwards) and a triangle shaded between its corners.
  void GradientRect(const TGdiVertex& a, const TGdiVertex& b, bool vertical);
  void GradientTriangle(const TGdiVertex& a, const TGdiVertex& b, const TGdiVertex& c);
  // Text at a logical point; dx (logical units) gives each character's
  // advance when not empty. options: 2 opaque, 4 clipped (to rect).
  void TextOut(double x, double y, const std::vector<uint32_t>& text, const std::vector<double>& dx,
               uint32_t options, const double* rect);

  // ---- paths ----
  void BeginPath();
  void EndPath();
  void AbortPath();
  void CloseFigure();
  void StrokePath() { UsePath(false, true); }
  void FillPath() { UsePath(true, false); }
  void StrokeAndFillPath() { UsePath(true, true); }
  void SelectClipPath(int32_t mode);

  // ---- clipping ----
  void IntersectClipRect(double l, double t, double r, double b);
  void ExcludeClipRect(double l, double t, double r, double b);
  // Rectangles (l, t, r, b each) in reference device pixels or, with
  // logical, in logical units; none with kRgnCopy removes the clip.
  void SelectClipRects(const std::vector<double>& rects, int32_t mode, bool logical = false);
  void OffsetClip(double dx, double dy);

 private:
  using TPathRef = std::shared_ptr<cairo_path_t>;
  // A clip region of output pixels, shared unchanged by the saved states
  // that hold it. The survey does not work regions out: its clips have
  // none and only say that some clip is set.
  struct TClip {
    cairo_region_t* region = nullptr;
    explicit TClip(cairo_region_t* r) : region(r) {}
    ~TClip() { if (region) cairo_region_destroy(region); }
    TClip(const TClip&) = delete;
    TClip& operator=(const TClip&) = delete;
  };
  using TClipRef = std::shared_ptr<const TClip>;
  struct TState {
    int32_t mapMode = kMmText;
    TGdiPoint winOrg, winExt{1, 1}, vpOrg, vpExt{1, 1};
    TGdiXform world;
    TGdiPen pen;
    TGdiBrush brush;
    TGdiFont font;
    uint32_t textColor = 0, bkColor = 0xFFFFFF;
    int32_t bkMode = 2;  // 1 transparent, 2 opaque
    uint32_t textAlign = 0;
    int32_t polyFillMode = 1;  // 1 alternate, 2 winding
    bool arcClockwise = false;
    double miterLimit = 10;
    TGdiPoint cur;
    TClipRef clip;  // none: not clipped
  };

  TGdiXform PageXform() const;
  TGdiXform FullXform() const { return Combine(Combine(s_.world, PageXform()), base_); }
  TGdiPoint ToDevice(double x, double y) const;
  double LinearScale() const;  // of logical units on the output
  void SetMatrix(const TGdiXform& x);
  void SetSource(uint32_t color);
  bool SetBrushSource();
  // Starts a shape: outside a path bracket the current path is cleared;
  // inside, the shape adds to the bracket's path.
  void BeginShape();
  // Draws the current path with brush and/or pen (outside a path bracket).
  void FinishShape(bool fill, bool stroke);
  void StrokeCurrent();
  void AddPolyline(const std::vector<TGdiPoint>& pts, size_t from, size_t count, bool moveFirst);
  void AddLogicalRect(double l, double t, double r, double b);
  void AddBeziers(const std::vector<TGdiPoint>& pts, size_t from, size_t curves = SIZE_MAX);
  void AddEllipseArc(double l, double t, double r, double b, double a1, double a2, bool newFigure, bool clockwise);
  void UsePath(bool fill, bool stroke);
  // Combines an area of output pixels (owned; none in the survey) with
  // the clip by a region mode; Cairo receives the result at the next
  // drawing.
  void CombineClip(cairo_region_t* area, int32_t mode);
  // The pixels a path fills by a rule, within the band.
  cairo_region_t* PathRegion(const cairo_path_t* path, cairo_fill_rule_t rule);
  // Device-space rectangles (corner pairs) as a region: exact when the
  // corners come from an axis-aligned mapping, else through their path.
  cairo_region_t* CornersRegion(const std::vector<TGdiPoint>& corners, bool axisAligned);
  TPathRef CopyPath();
  // Hands the clip to Cairo, when it changed, for a drawing within bounds.
  void ApplyClip(const TPixBox& bounds);
  // Where clip regions are kept: every column, and the rows of the band
  // with as many again above and below it, so that offsets of the clip
  // within that reach keep it whole.
  TPixBox RegionLimits() const;
  // Every drawing operation passes here once, where it would touch the
  // raster, with the pixels it may reach and, for an opaque rectangle
  // fill, those it covers. The survey notes them and answers false; a
  // drawing pass answers whether the survey's verdict lets it draw.
  bool Draws(const TPixBox& bounds, const TPixBox* cover = nullptr);
  // The pixel bounds of the current path, widened for the pen when stroked.
  TPixBox PathBounds(bool stroke);
  // The pixel bounds of logical points.
  TPixBox CornersBounds(std::initializer_list<TGdiPoint> logical) const;
  // Fills a triangle in device pixels, shaded between its corners.
  void FillShadedTriangle(const TShadedPoint& a, const TShadedPoint& b, const TShadedPoint& c);
  // The pixels a logical rectangle fills, when the mapping keeps it one
  // axis-aligned rectangle; empty otherwise.
  TPixBox RectPixels(double l, double t, double r, double b) const;
  // Draws a run of text or, with measure, only works out the pixels it
  // would reach.
  void DrawTextRun(const std::vector<uint32_t>& text, const std::vector<double>& dx, TGdiPoint at, uint32_t options,
                   const double* rect, TPixBox* measure);

  cairo_t* cr_;
  TMetafileWork* work_;
  TMetafileWork ownWork_;
  TGdiSurvey* survey_ = nullptr;
  const std::vector<bool>* visible_ = nullptr;
  size_t nextOp_ = 0;
  TPixBox limits_{0, 0, 1, 1};
  TClipRef applied_;     // the clip Cairo holds now...
  TPixBox appliedOver_;  // ...over these pixels, when it does not hold all of it
  TPixBox coverPixels_;  // pixels the current shape's fill is sure to paint
  std::string error_;
  int64_t clipPathPixels_ = 0;  // filled to work out clip paths
  bool enhanced_ = true;
  double pxPerMmX_ = 1, pxPerMmY_ = 1;
  TGdiPoint frame_{1, 1};
  TGdiXform base_;
  TState s_;
  std::vector<TState> saved_;
  bool inPath_ = false;
  TPathRef path_;  // the path bracket's path, device space
};
