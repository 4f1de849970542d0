/*
 * Checks enhanced metafiles and plays them on a TGdiDevice. OpenEmf validates the header, derives
 * the frame and walks the record sizes up to the end record before it makes a TEmfPicture, so Play
 * can step through the records without checking sizes again. Play resets the object table and
 * passes each record to Record, which handles the simple ones itself and sends polygons, text,
 * bitmaps and gradients to methods of their own. Created pens, brushes and fonts stay in objects_
 * under the file's index until deleted. A false return ends the playback.
 */
#include "platform/metafile/emfpicture.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "platform/metafile/gdidevice.h"
#include "platform/metafile/metafilepicture.h"
#include "platform/metafile/mfbytes.h"
#include "platform/metafile/mfcharset.h"

namespace {

constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
// The last header field OpenEmf reads is the four bytes at offset 84, which end at 88.
constexpr size_t kMinHeader = 88;
// Points and polygons one record may draw.
constexpr uint64_t kMaxPoints = 1u << 24;

// Poly relies on the 16-bit types 85 to 91 standing in the same order as their 32-bit counterparts
// 2 to 8.
enum : uint32_t {
  kHeader = 1, kPolyBezier = 2, kPolygon = 3, kPolyline = 4, kPolyBezierTo = 5, kPolylineTo = 6,
  kPolyPolyline = 7, kPolyPolygon = 8, kSetWindowExtEx = 9, kSetWindowOrgEx = 10, kSetViewportExtEx = 11,
  kSetViewportOrgEx = 12, kEof = 14, kSetPixelV = 15, kSetMapMode = 17, kSetBkMode = 18, kSetPolyFillMode = 19,
  kSetTextAlign = 22, kSetTextColor = 24, kSetBkColor = 25, kOffsetClipRgn = 26, kMoveToEx = 27,
  kExcludeClipRect = 29, kIntersectClipRect = 30, kScaleViewportExtEx = 31, kScaleWindowExtEx = 32, kSaveDc = 33,
  kRestoreDc = 34, kSetWorldTransform = 35, kModifyWorldTransform = 36, kSelectObject = 37, kCreatePen = 38,
  kCreateBrushIndirect = 39, kDeleteObject = 40, kAngleArc = 41, kEllipse = 42, kRectangle = 43, kRoundRect = 44,
  kArc = 45, kChord = 46, kPie = 47, kLineTo = 54, kArcTo = 55, kSetArcDirection = 57, kSetMiterLimit = 58,
  kBeginPath = 59, kEndPath = 60, kCloseFigure = 61, kFillPath = 62, kStrokeAndFillPath = 63, kStrokePath = 64,
  kSelectClipPath = 67, kAbortPath = 68, kFillRgn = 71, kPaintRgn = 74, kExtSelectClipRgn = 75, kBitBlt = 76,
  kStretchBlt = 77, kSetDiBitsToDevice = 80, kStretchDiBits = 81, kExtCreateFontIndirectW = 82,
  kExtTextOutA = 83, kExtTextOutW = 84, kPolyBezier16 = 85, kPolygon16 = 86, kPolyline16 = 87,
  kPolyBezierTo16 = 88, kPolylineTo16 = 89, kPolyPolyline16 = 90, kPolyPolygon16 = 91, kCreateMonoBrush = 93,
  kCreateDibPatternBrushPt = 94, kExtCreatePen = 95, kAlphaBlend = 114, kFrameRgn = 72, kMaskBlt = 78,
  kGradientFill = 118, kPolyDraw = 56, kPolyDraw16 = 92,
};

// What the header tells Play. The resolution stays at 96 pixels per inch when the header's device
// sizes are not all positive. handles counts slot 0, which no record may use: a table of 5 offers
// slots 1 to 4.
struct TEmfLayout {
  double frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;  // millimetres
  double pxPerMmX = 96 / 25.4, pxPerMmY = 96 / 25.4;                   // of the reference device
  uint32_t handles = 0;
};

// Takes the index without its high bit: handle 0x80000007 arrives as 7, the black pen. An index
// that has no case gives back the object as constructed.
TGdiObject StockObject(uint32_t index) {
  TGdiObject o;
  switch (index) {
    case 0: case 1: case 2: case 3: case 4: {
      static const uint32_t kGreys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
      o.kind = TGdiObject::Brush;
      o.brush.color = kGreys[index];
      break;
    }
    case 5: o.kind = TGdiObject::Brush; o.brush.style = kBsNull; break;
    case 6: o.kind = TGdiObject::Pen; o.pen.color = 0xFFFFFF; break;
    case 7: o.kind = TGdiObject::Pen; o.pen.color = 0; break;
    case 8: o.kind = TGdiObject::Pen; o.pen.style = kPsNull; break;
    case 10: case 11: case 16: o.kind = TGdiObject::Font; o.font.face = "monospace"; break;
    case 12: case 13: case 14: case 17: o.kind = TGdiObject::Font; o.font.face = ""; break;
    case 18: o.kind = TGdiObject::Brush; break;
    case 19: o.kind = TGdiObject::Pen; break;
    default: break;
  }
  return o;
}

// The layout is fixed at opening, while objects_, font_ and empty_ change during playback. One
// picture can therefore run only one playback at a time.
class TEmfPicture : public TMetafilePicture {
 public:
  TEmfPicture(const uint8_t* data, size_t size, const TEmfLayout& layout)
      : TMetafilePicture(data, size), l_(layout) {}
  bool IsEnhanced() const override { return true; }
  // The frame is kept in millimetres: 254 mm are 10 inches, which are then scaled by the dpi.
  int32_t NaturalWidth(int32_t dpi) const override { return InchesToPixels(l_.frameWidth / 25.4, dpi); }
  int32_t NaturalHeight(int32_t dpi) const override { return InchesToPixels(l_.frameHeight / 25.4, dpi); }

 protected:
  bool Play(TGdiDevice& device, int32_t width, int32_t height, int32_t bandTop, std::string& error) override;

 private:
  bool Record(TGdiDevice& dc, uint32_t type, TMfBytes& r, size_t recordAt, std::string& error);
  bool Poly(TGdiDevice& dc, uint32_t type, TMfBytes& r, std::string& error);
  bool Text(TGdiDevice& dc, uint32_t type, TMfBytes& r, std::string& error);
  bool Bitmap(TGdiDevice& dc, uint32_t type, TMfBytes& r, size_t recordAt);
  bool Gradient(TGdiDevice& dc, TMfBytes& r, std::string& error);
  bool Region(TMfBytes& r, size_t at, size_t bytes, std::vector<double>& rects, std::string& error);
  TGdiObject* Handle(uint32_t index, bool create, std::string& error);
  // A table entry or, with the high bit set, a stock object.
  bool Selectable(uint32_t index, TGdiObject& object, std::string& error);

  TEmfLayout l_;
  // Slots are made when a record creates an object, so a large stated table costs nothing by
  // itself.
  std::unordered_map<uint32_t, TGdiObject> objects_;
  TGdiFont font_;  // the selected font, for its character set
  TGdiObject empty_;  // what an unused slot holds
};

// Slot 0 and indexes at or past the table's size are errors. With create, a slot already in use is
// handed back with its old contents, for the caller to overwrite. Without it, an unused slot
// answers empty_, so naming one is no error. empty_ is reset on each lookup, so a pointer to it
// must not be kept across calls.
TGdiObject* TEmfPicture::Handle(uint32_t index, bool create, std::string& error) {
  if (index == 0 || index >= l_.handles) {
    error = "The metafile uses object " + std::to_string(index) + " of a table of " + std::to_string(l_.handles);
    return nullptr;
  }
  if (create) return &objects_[index];
  auto it = objects_.find(index);
  empty_ = TGdiObject{};
  return it == objects_.end() ? &empty_ : &it->second;
}

// Hands out a copy, so deleting the table entry later does not touch what the caller has taken.
bool TEmfPicture::Selectable(uint32_t index, TGdiObject& object, std::string& error) {
  if (index & 0x80000000u) {
    object = StockObject(index & 0x7FFFFFFFu);
    return true;
  }
  TGdiObject* h = Handle(index, false, error);
  if (h) object = *h;
  return h != nullptr;
}

bool TEmfPicture::Play(TGdiDevice& dc, int32_t width, int32_t height, int32_t bandTop, std::string& error) {
  dc.SetupEnhanced(l_.pxPerMmX, l_.pxPerMmY);
  // The frame, in reference device pixels, fills the output.
  TGdiXform base;
  // With 4 pixels per millimetre a 100 mm frame is 400 pixels wide; on an output of 800, m11 is 2.
  // A frame starting at 10 mm gives dx = -10 * 4 * 2 = -80, which puts its left edge at 0. bandTop
  // moves the picture up so that the band's first row becomes row 0. OpenEmf lets only positive
  // frame sizes through, so neither divisor is zero.
  const double fw = l_.frameWidth * l_.pxPerMmX, fh = l_.frameHeight * l_.pxPerMmY;
  base.m11 = width / fw;
  base.m22 = height / fh;
  base.dx = -l_.frameLeft * l_.pxPerMmX * base.m11;
  base.dy = -l_.frameTop * l_.pxPerMmY * base.m22 - bandTop;
  dc.SetBase(base);
  // Objects and font of an earlier playback are dropped, so that each run, such as the next band,
  // starts from the same state.
  objects_.clear();
  font_ = TGdiFont{};
  TMfBytes all(data_.data(), data_.size());
  size_t at = 0;
  // A file without an end record plays up to its last byte and still succeeds.
  while (at + 8 <= data_.size()) {
    const uint32_t type = all.U32(at);
    const size_t size = all.U32(at + 4);  // checked when the file was opened
    if (type == kEof) break;
    // Offsets in r count from the record's start, type and size included, so a record's own fields
    // begin at 8.
    TMfBytes r(data_.data() + at, size);
    ++work_.records;
    // The handlers read most fields without a check of their own; r.Ok() is asked once after the
    // whole record. A failure that left no text gets the general message.
    if (!Record(dc, type, r, at, error) || !r.Ok()) {
      if (error.empty()) error = "An EMF record (type " + std::to_string(type) + ") is shorter than its contents";
      return false;
    }
    // The drawing calls' results are not looked at in Record, so the device's error is asked for
    // after each record.
    if (!dc.Error().empty()) {
      error = dc.Error();
      return false;
    }
    at += size;
  }
  return true;
}

// at is where the region data starts within the record. rects receives four numbers per rectangle,
// in the order stored.
bool TEmfPicture::Region(TMfBytes& r, size_t at, size_t bytes, std::vector<double>& rects, std::string& error) {
  // RGNDATAHEADER (32 bytes), then the rectangles.
  if (bytes < 32 || !r.Has(at, bytes, 1)) return r.MarkShort();
  const uint64_t count = r.U32(at + 8);
  // The count must fit the bytes behind the header before anything is allocated for it: 64 bytes
  // leave 32, room for 2 rectangles.
  if (count > (bytes - 32) / 16) {
    error = "An EMF region counts more rectangles than it holds";
    return false;
  }
  rects.resize(static_cast<size_t>(count) * 4);
  for (size_t i = 0; i < rects.size(); ++i) rects[i] = r.I32(at + 32 + 4 * i);
  return true;
}

// False ends the playback. Types without a case answer true and are passed over, the header record
// among them, since Play starts at offset 0.
bool TEmfPicture::Record(TGdiDevice& dc, uint32_t type, TMfBytes& r, size_t recordAt, std::string& error) {
  auto i32 = [&r](size_t at) { return static_cast<double>(r.I32(at)); };
  auto xform = [&r](size_t at) {
    return TGdiXform{r.F32(at), r.F32(at + 4), r.F32(at + 8), r.F32(at + 12), r.F32(at + 16), r.F32(at + 20)};
  };
  switch (type) {
    case kSetWindowExtEx: dc.SetWindowExt(i32(8), i32(12)); break;
    case kSetWindowOrgEx: dc.SetWindowOrg(i32(8), i32(12)); break;
    case kSetViewportExtEx: dc.SetViewportExt(i32(8), i32(12)); break;
    case kSetViewportOrgEx: dc.SetViewportOrg(i32(8), i32(12)); break;
    case kScaleViewportExtEx: dc.ScaleViewportExt(i32(8), i32(12), i32(16), i32(20)); break;
    case kScaleWindowExtEx: dc.ScaleWindowExt(i32(8), i32(12), i32(16), i32(20)); break;
    // A colour uses the low three bytes, blue highest; the top byte is masked off here and in the
    // other colour fields.
    case kSetPixelV: dc.SetPixel(i32(8), i32(12), r.U32(16) & 0xFFFFFF); break;
    case kSetMapMode: dc.SetMapMode(r.I32(8)); break;
    case kSetBkMode: dc.SetBkMode(r.I32(8)); break;
    case kSetPolyFillMode: dc.SetPolyFillMode(r.I32(8)); break;
    case kSetTextAlign: dc.SetTextAlign(r.U32(8)); break;
    case kSetTextColor: dc.SetTextColor(r.U32(8) & 0xFFFFFF); break;
    case kSetBkColor: dc.SetBkColor(r.U32(8) & 0xFFFFFF); break;
    case kOffsetClipRgn: dc.OffsetClip(i32(8), i32(12)); break;
    case kMoveToEx: dc.MoveTo(i32(8), i32(12)); break;
    case kLineTo: dc.LineTo(i32(8), i32(12)); break;
    case kExcludeClipRect: dc.ExcludeClipRect(i32(8), i32(12), i32(16), i32(20)); break;
    case kIntersectClipRect: dc.IntersectClipRect(i32(8), i32(12), i32(16), i32(20)); break;
    case kSaveDc: dc.SaveDC(); break;
    case kRestoreDc: dc.RestoreDC(r.I32(8)); break;
    case kSetWorldTransform: dc.SetWorldTransform(xform(8)); break;
    case kModifyWorldTransform: dc.ModifyWorldTransform(xform(8), r.U32(32)); break;
    case kEllipse: dc.Ellipse(i32(8), i32(12), i32(16), i32(20)); break;
    case kRectangle: dc.Rectangle(i32(8), i32(12), i32(16), i32(20)); break;
    case kRoundRect: dc.RoundRect(i32(8), i32(12), i32(16), i32(20), i32(24), i32(28)); break;
    case kArc:
    case kChord:
    case kPie:
    case kArcTo: {
      const int32_t shape = type == kArc ? kShapeArc : type == kChord ? kShapeChord : type == kPie ? kShapePie
                                                                                                   : kShapeArcTo;
      dc.ArcShape(shape, i32(8), i32(12), i32(16), i32(20), i32(24), i32(28), i32(32), i32(36));
      break;
    }
    case kAngleArc: {
      // A line to the arc's start, then the arc; angles in degrees,
      // anticlockwise.
      const double cx = i32(8), cy = i32(12), rad = r.U32(16), a = r.F32(20), sweep = r.F32(24);
      // Infinite or NaN angles would make every point below NaN, so such a record draws nothing,
      // not even the line.
      if (!std::isfinite(a) || !std::isfinite(sweep) || rad > 1e9) break;
      const double k = 3.14159265358979323846 / 180;
      // Subtracting the sine makes angles run anticlockwise where y grows downwards. With centre
      // 100, 100, radius 50, start 0 and sweep 90, the arc runs from 150, 100 to 100, 50.
      const double sx = cx + rad * std::cos(a * k), sy = cy - rad * std::sin(a * k);
      const double ex = cx + rad * std::cos((a + sweep) * k), ey = cy - rad * std::sin((a + sweep) * k);
      // The sweep's sign decides the direction for this arc alone (2 is clockwise, 1
      // anticlockwise). The file's own setting is put back, since later arcs depend on it.
      const int32_t direction = dc.ArcDirection();
      dc.LineTo(sx, sy);
      dc.SetArcDirection(sweep < 0 ? 2 : 1);
      dc.ArcShape(kShapeArcTo, cx - rad, cy - rad, cx + rad, cy + rad, sx, sy, ex, ey);
      dc.SetArcDirection(direction);
      break;
    }
    case kSetArcDirection: dc.SetArcDirection(r.I32(8)); break;
    case kSetMiterLimit: dc.SetMiterLimit(r.U32(8)); break;
    case kBeginPath: dc.BeginPath(); break;
    case kEndPath: dc.EndPath(); break;
    case kCloseFigure: dc.CloseFigure(); break;
    case kFillPath: dc.FillPath(); break;
    case kStrokeAndFillPath: dc.StrokeAndFillPath(); break;
    case kStrokePath: dc.StrokePath(); break;
    case kAbortPath: dc.AbortPath(); break;
    case kSelectClipPath: dc.SelectClipPath(r.I32(8)); break;
    case kExtSelectClipRgn: {
      const size_t bytes = r.U32(8);
      const int32_t mode = r.I32(12);
      std::vector<double> rects;
      // A byte count of zero means there is no region header to read; the device then gets an
      // empty list with the mode.
      if (bytes && !Region(r, 16, bytes, rects, error)) return false;
      dc.SelectClipRects(rects, mode);
      break;
    }
    case kSelectObject: {
      TGdiObject o;
      if (!Selectable(r.U32(8), o, error)) return false;
      // An object of another kind leaves the selection as it is. font_ keeps a copy because Text
      // needs the character set to read single-byte strings.
      if (o.kind == TGdiObject::Pen) dc.SelectPen(o.pen);
      else if (o.kind == TGdiObject::Brush) dc.SelectBrush(o.brush);
      else if (o.kind == TGdiObject::Font) dc.SelectFont(font_ = o.font);
      break;
    }
    case kDeleteObject: {
      const uint32_t index = r.U32(8);
      // Stock objects are not in the table, so deleting one does nothing. A table index is still
      // checked for its range, but deleting an unused slot is no error.
      if (index & 0x80000000u) break;
      if (!Handle(index, false, error)) return false;
      objects_.erase(index);
      break;
    }
    case kCreatePen: {
      TGdiObject* h = Handle(r.U32(8), true, error);
      if (!h) return false;
      h->kind = TGdiObject::Pen;
      // The width is stored as a point, of which only x at 16 counts; that is why the colour
      // follows at 24 and not at 20.
      h->pen = TGdiPen{r.U32(12), i32(16), r.U32(24) & 0xFFFFFF};
      break;
    }
    case kExtCreatePen: {
      TGdiObject* h = Handle(r.U32(8), true, error);
      if (!h) return false;
      h->kind = TGdiObject::Pen;
      h->pen = TGdiPen{r.U32(28), static_cast<double>(r.U32(32)), r.U32(40) & 0xFFFFFF};
      // A pen drawn with a null brush is invisible. Only the style bits are replaced, so its type,
      // caps and joins survive.
      if (r.U32(36) == kBsNull) h->pen.style = (h->pen.style & ~uint32_t{kPsStyleMask}) | kPsNull;
      // A cosmetic pen (type bits clear) is one pixel wide.
      if ((r.U32(28) & 0x000F0000u) == 0) h->pen.width = 0;
      break;
    }
    case kCreateBrushIndirect: {
      TGdiObject* h = Handle(r.U32(8), true, error);
      if (!h) return false;
      h->kind = TGdiObject::Brush;
      h->brush = TGdiBrush{r.U32(12), r.U32(16) & 0xFFFFFF, r.U32(20), nullptr};
      break;
    }
    case kCreateMonoBrush:
    case kCreateDibPatternBrushPt: {
      TGdiObject* h = Handle(r.U32(8), true, error);
      if (!h) return false;
      h->kind = TGdiObject::Brush;
      h->brush = TGdiBrush{kBsDibPattern, 0, 0, nullptr};
      // Both offsets count from the record's start, as r does: first the bitmap's header and
      // colours, then its bits.
      const size_t offBmi = r.U32(16), cbBmi = r.U32(20), offBits = r.U32(24), cbBits = r.U32(28);
      const uint8_t* bmi = r.Span(offBmi, cbBmi);
      const uint8_t* bits = r.Span(offBits, cbBits);
      // recordAt is the record's place in the file, the same in every playback.
      if (bmi && bits) h->brush.pattern = CachedDib(recordAt, bmi, cbBmi, bits, cbBits);
      // Without a decoded pattern the brush falls back to solid, in the colour 0 set above, which
      // is black.
      if (!h->brush.pattern) h->brush.style = kBsSolid;
      break;
    }
    case kExtCreateFontIndirectW: {
      TGdiObject* h = Handle(r.U32(8), true, error);
      if (!h) return false;
      h->kind = TGdiObject::Font;
      TGdiFont& f = h->font;
      // The slot may still hold an earlier font, so all fields start from their defaults. The
      // font's description begins at 12; its orientation at 24 is not read.
      f = TGdiFont{};
      f.height = r.I32(12);
      f.width = r.I32(16);
      f.escapement = r.I32(20);
      f.weight = r.I32(28);
      f.italic = r.U8(32) != 0;
      f.underline = r.U8(33) != 0;
      f.strikeOut = r.U8(34) != 0;
      f.charset = r.U8(35);
      // The name has a fixed field of 32 UTF-16 units, 64 bytes.
      if (const uint8_t* face = r.Span(40, 64)) f.face = Utf16FaceName(face, 32);
      break;
    }
    case kFillRgn:
    case kFrameRgn:
    case kPaintRgn: {
      // Filled (or, FrameRgn, framed) with the given brush, or with the
      // selected one (PaintRgn); the rectangles are in device units.
      const size_t bytes = r.U32(24);
      // The region follows the fixed fields: none after the byte count for PaintRgn (28), a brush
      // index for FillRgn (32), a brush index, width and height for FrameRgn (40).
      const size_t regionAt = type == kPaintRgn ? 28 : type == kFillRgn ? 32 : 40;
      std::vector<double> rects;
      if (!Region(r, regionAt, bytes, rects, error)) return false;
      TGdiObject o;
      if (type != kPaintRgn) {
        if (!Selectable(r.U32(28), o, error)) return false;
        if (o.kind != TGdiObject::Brush) break;
      }
      // A frame is at least one unit thick, so 0 is left to stand for a plain fill.
      const double fw = type == kFrameRgn ? std::max(1, r.I32(32)) : 0;
      const double fh = type == kFrameRgn ? std::max(1, r.I32(36)) : 0;
      // Save and restore keep the brush, pen and mapping changes inside this record. The identity
      // transform, text mode and zero origins make logical units equal to device units, in which
      // the rectangles are given. The null pen prevents an outline.
      dc.SaveDC();
      if (type != kPaintRgn) dc.SelectBrush(o.brush);
      dc.SelectPen(TGdiPen{kPsNull, 0, 0});
      dc.SetWorldTransform(TGdiXform{});
      dc.SetMapMode(kMmText);
      dc.SetWindowOrg(0, 0);
      dc.SetViewportOrg(0, 0);
      dc.RegionRects(rects, fw, fh);
      dc.RestoreDC(-1);
      break;
    }
    case kGradientFill:
      return Gradient(dc, r, error);
    case kPolyBezier: case kPolygon: case kPolyline: case kPolyBezierTo: case kPolylineTo:
    case kPolyPolyline: case kPolyPolygon: case kPolyBezier16: case kPolygon16: case kPolyline16:
    case kPolyBezierTo16: case kPolylineTo16: case kPolyPolyline16: case kPolyPolygon16:
      return Poly(dc, type, r, error);
    case kExtTextOutA:
    case kExtTextOutW:
      return Text(dc, type, r, error);
    case kPolyDraw:
    case kPolyDraw16: {
      // Points, then one type byte per point.
      const size_t count = r.U32(24), pointSize = type == kPolyDraw ? 8 : 4;
      // Each point needs its coordinates and one type byte: 3 points of 8 bytes take 27 bytes from
      // offset 28, with the type bytes starting at 52. The check comes before the vectors are
      // sized.
      if (count > kMaxPoints || !r.Has(28, count, pointSize + 1)) {
        error = "An EMF record counts more points than it holds";
        return false;
      }
      std::vector<TGdiPoint> pts(count);
      std::vector<uint8_t> kinds(count);
      for (size_t i = 0; i < count; ++i) {
        pts[i] = pointSize == 8 ? TGdiPoint{double(r.I32(28 + 8 * i)), double(r.I32(32 + 8 * i))}
                                : TGdiPoint{double(r.I16(28 + 4 * i)), double(r.I16(30 + 4 * i))};
        kinds[i] = r.U8(28 + pointSize * count + i);
      }
      dc.PolyDraw(pts, kinds);
      break;
    }
    case kBitBlt:
    case kMaskBlt:
    case kStretchBlt:
    case kAlphaBlend:
    case kStretchDiBits:
    case kSetDiBitsToDevice:
      return Bitmap(dc, type, r, recordAt);
    default:
      break;  // comments (EMF+ included), palettes, colour management, unknown records
  }
  return true;
}

// Coordinate width is told from the type number alone: from kPolyBezier16 up a point is two 16-bit
// values, below it two 32-bit ones. Only the types grouped in Record's case may therefore come
// here.
bool TEmfPicture::Poly(TGdiDevice& dc, uint32_t type, TMfBytes& r, std::string& error) {
  const bool small = type >= kPolyBezier16;
  const size_t pointSize = small ? 4 : 8;
  const bool multi = type == kPolyPolyline || type == kPolyPolygon || type == kPolyPolyline16 ||
                     type == kPolyPolygon16;
  std::vector<size_t> counts;
  uint64_t total;
  size_t at;
  if (multi) {
    // Number of polygons, total of points, one count per polygon, then all points in a row. With 2
    // polygons the counts lie at 32 and 36 and the points start at 40.
    const uint64_t polys = r.U32(24);
    total = r.U32(28);
    if (!r.Has(32, polys, 4)) {
      error = "An EMF polygon list counts more polygons than it holds";
      return false;
    }
    counts.resize(static_cast<size_t>(polys));
    uint64_t sum = 0;
    for (size_t i = 0; i < counts.size(); ++i) sum += counts[i] = r.U32(32 + 4 * i);
    // The device splits pts by these counts, so they must cover it exactly. The sum is kept in 64
    // bits, where it cannot wrap round to a matching total.
    if (sum != total) {
      error = "An EMF polygon list's counts do not add up to its points";
      return false;
    }
    at = 32 + 4 * counts.size();
  } else {
    total = r.U32(24);
    at = 28;
  }
  // Both limits apply before the points are allocated, so a record cannot claim more memory than
  // its own length and kMaxPoints justify.
  if (total > kMaxPoints || !r.Has(at, static_cast<size_t>(total), pointSize)) {
    error = "An EMF record counts more points than it holds";
    return false;
  }
  std::vector<TGdiPoint> pts(static_cast<size_t>(total));
  for (size_t i = 0; i < pts.size(); ++i) {
    pts[i] = small ? TGdiPoint{double(r.I16(at + 4 * i)), double(r.I16(at + 4 * i + 2))}
                   : TGdiPoint{double(r.I32(at + 8 * i)), double(r.I32(at + 8 * i + 4))};
  }
  // Maps a 16-bit type to its 32-bit counterpart: kPolygon16 gives 86 - 85 + 2 = 3, kPolygon.
  switch (small ? type - kPolyBezier16 + kPolyBezier : type) {
    case kPolyBezier: dc.PolyBezier(pts); break;
    case kPolygon: dc.Polygon(pts); break;
    case kPolyline: dc.Polyline(pts); break;
    case kPolyBezierTo: dc.PolyBezierTo(pts); break;
    case kPolylineTo: dc.PolylineTo(pts); break;
    case kPolyPolyline: dc.PolyPolyline(pts, counts); break;
    case kPolyPolygon: dc.PolyPolygon(pts, counts); break;
    default: break;
  }
  return true;
}

bool TEmfPicture::Text(TGdiDevice& dc, uint32_t type, TMfBytes& r, std::string& error) {
  // EMRTEXT from offset 36: reference point, count, string offset, options,
  // rectangle, offset of the advances.
  const double x = r.I32(36), y = r.I32(40);
  const size_t count = r.U32(44), offString = r.U32(48);
  const uint32_t options = r.U32(52);
  const double rect[4] = {double(r.I32(56)), double(r.I32(60)), double(r.I32(64)), double(r.I32(68))};
  const size_t offDx = r.U32(72);
  const size_t unit = type == kExtTextOutW ? 2 : 1;
  // Glyph indexes (ETO_GLYPH_INDEX) name glyphs of a font we do not have:
  // only the opaque rectangle is drawn.
  const bool glyphIndexes = (options & 0x10) != 0;
  const uint8_t* s = r.Has(offString, count, unit) ? r.Span(offString, count * unit) : nullptr;
  // A missing string is an error only if characters were counted; an empty text can still have a
  // rectangle to draw.
  if (!s && count) {
    error = "An EMF text record counts more characters than it holds";
    return false;
  }
  // Single bytes need the character set of the font selected last, which Record keeps in font_.
  std::vector<uint32_t> text = unit == 2 ? Utf16ToCodepoints(s, count) : AnsiToCodepoints(s, count, font_.charset);
  std::vector<double> dx;
  // ETO_PDY (0x2000): the advances come in x, y pairs.
  const size_t step = options & 0x2000 ? 8 : 4;
  // Advances are optional: with offset 0, or a list too short for the count, dx stays empty and
  // the text is still drawn. Of a pair only x is read, so with a step of 8 the third character's
  // advance is at offDx + 16.
  if (offDx && r.Has(offDx, count, step)) {
    dx.resize(count);
    for (size_t i = 0; i < count; ++i) dx[i] = r.I32(offDx + step * i);
  }
  // The rectangle is ignored when it is empty.
  const bool useRect = (options & 6) && rect[2] > rect[0] && rect[3] > rect[1];
  if (glyphIndexes) text.clear(), dx.clear();
  dc.TextOut(x, y, text, dx, options, useRect ? rect : nullptr);
  return true;
}

// Sorts two record layouts into one set of variables: x, y, w, h for the destination, sx, sy, sw,
// sh for the source. It answers true on every path, so a bitmap that cannot be decoded is left out
// and does not end the playback.
bool TEmfPicture::Bitmap(TGdiDevice& dc, uint32_t type, TMfBytes& r, size_t recordAt) {
  double x, y, w, h, sx, sy, sw, sh;
  uint32_t rop;
  size_t offBmi, cbBmi, offBits, cbBits;
  bool fromBottom = false;
  if (type == kStretchDiBits || type == kSetDiBitsToDevice) {
    x = r.I32(24), y = r.I32(28), sx = r.I32(32), sy = r.I32(36), sw = r.I32(40), sh = r.I32(44);
    offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
    if (type == kStretchDiBits) {
      rop = r.U32(68), w = r.I32(72), h = r.I32(76);
    } else {
      // This record has no destination size and no raster operation of its own: it is a plain
      // copy, drawn at the source's size.
      rop = 0x00CC0020, w = sw, h = sh;
    }
    fromBottom = true;
  } else {
    x = r.I32(24), y = r.I32(28), w = r.I32(32), h = r.I32(36);
    // Blends and masked copies are drawn as plain copies of the source.
    rop = type == kAlphaBlend || type == kMaskBlt ? 0x00CC0020 : r.U32(40);
    sx = r.I32(44), sy = r.I32(48);
    offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92), cbBits = r.U32(96);
    // These two records state no source size, because they copy without scaling. The others carry
    // it at 100 and 104.
    if (type == kBitBlt || type == kMaskBlt) sw = w, sh = h;
    else sw = r.I32(100), sh = r.I32(104);
    if (!cbBmi) {  // no source: a pattern operation
      dc.PatBlt(x, y, w, h, rop);
      return true;
    }
  }
  const uint8_t* bmi = r.Span(offBmi, cbBmi);
  const uint8_t* bits = r.Span(offBits, cbBits);
  if (!bmi || !bits || !cbBmi) return true;  // nothing to draw from
  TSurfaceRef image = CachedDib(recordAt, bmi, cbBmi, bits, cbBits);
  if (!image) return true;
  // In these two records sy counts from the bitmap's bottom edge, while surface rows count from
  // the top. For a height of 100, sy = 10 and sh = 30, the part starts at row 100 - 10 - 30 = 60.
  if (fromBottom) sy = cairo_image_surface_get_height(image.get()) - sy - sh;
  dc.DrawImage(image.get(), sx, sy, sw, sh, x, y, w, h, rop);
  return true;
}

bool TEmfPicture::Gradient(TGdiDevice& dc, TMfBytes& r, std::string& error) {
  // Vertices (x, y, 16-bit red, green, blue, alpha), then rectangles
  // (two vertex indexes) or triangles (three).
  const uint64_t vertices = r.U32(24), shapes = r.U32(28);
  // Mode 0 blends rectangles from left to right, 1 from top to bottom, and 2 draws triangles.
  const uint32_t mode = r.U32(32);
  const size_t corners = mode == 2 ? 3 : 2;
  // The shapes begin right behind the vertices, so the second test depends on the vertex count the
  // first one has accepted. Passing both bounds the allocation by the record's length.
  if (!r.Has(36, static_cast<size_t>(vertices), 16) ||
      !r.Has(36 + 16 * static_cast<size_t>(vertices), static_cast<size_t>(shapes), 4 * corners)) {
    error = "An EMF gradient counts more vertices or shapes than it holds";
    return false;
  }
  std::vector<TGdiVertex> v(static_cast<size_t>(vertices));
  for (size_t i = 0; i < v.size(); ++i) {
    const size_t at = 36 + 16 * i;
    // Colours carry their 8-bit value in the high byte, so 0xFF00 (65280) is full strength, 1.0,
    // and 0x8000 gives about 0.502. The alpha at offset 14 is not read.
    v[i] = {double(r.I32(at)), double(r.I32(at + 4)), r.U16(at + 8) / 65280.0, r.U16(at + 10) / 65280.0,
            r.U16(at + 12) / 65280.0};
  }
  const size_t shapesAt = 36 + 16 * v.size();
  for (size_t s = 0; s < shapes; ++s) {
    uint32_t idx[3];
    // Indexes lie in a row, shape after shape: the last corner of the second triangle is at
    // shapesAt + 4 * (3 * 1 + 2), 20 bytes in.
    for (size_t k = 0; k < corners; ++k) idx[k] = r.U32(shapesAt + 4 * (corners * s + k));
    bool inside = true;
    for (size_t k = 0; k < corners; ++k) inside = inside && idx[k] < v.size();
    if (!inside) continue;  // the GDI skips shapes naming missing vertices
    if (mode == 2) dc.GradientTriangle(v[idx[0]], v[idx[1]], v[idx[2]]);
    else dc.GradientRect(v[idx[0]], v[idx[1]], mode == 1);
  }
  return true;
}

}  // namespace

// The first record must be a header with the signature at offset 40. The length is tested first,
// so shorter data is refused before either field is read.
bool LooksLikeEmf(const uint8_t* data, size_t size) {
  TMfBytes b(data, size);
  return size >= kMinHeader && b.U32(0) == kHeader && b.U32(40) == kSignature;
}

// Establishes what Play takes for granted: a positive frame size and record sizes that stay inside
// the data. On failure it answers null with the reason in error.
std::unique_ptr<IMetafilePicture> OpenEmf(const uint8_t* data, size_t size, std::string& error) {
  TMfBytes b(data, size);
  if (!LooksLikeEmf(data, size)) {
    error = "The file is not an enhanced metafile";
    return nullptr;
  }
  const uint32_t headerSize = b.U32(4);
  if (headerSize < kMinHeader || headerSize > size || headerSize % 4) {
    error = "The enhanced metafile's header size is not valid";
    return nullptr;
  }
  TEmfLayout l;
  l.handles = b.U16(56);
  const double devW = b.I32(72), devH = b.I32(76), mmW = b.I32(80), mmH = b.I32(84);
  // A device 1920 pixels and 480 mm wide has 4 pixels per millimetre. If one of the four is not
  // positive, both defaults of the layout stay.
  if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0) {
    l.pxPerMmX = devW / mmW;
    l.pxPerMmY = devH / mmH;
  }
  // The frame in hundredths of a millimetre, both corners inside.
  const double fl = b.I32(24), ft = b.I32(28), fr = b.I32(32), fb = b.I32(36);
  if (fr > fl && fb > ft) {
    l.frameLeft = fl / 100, l.frameTop = ft / 100;
    l.frameWidth = (fr - fl) / 100, l.frameHeight = (fb - ft) / 100;
  } else {
    // No frame: the bounds, in reference device pixels.
    const double bl = b.I32(8), bt = b.I32(12), br = b.I32(16), bb = b.I32(20);
    if (!(br > bl && bb > bt)) {
      error = "The enhanced metafile states no picture size";
      return nullptr;
    }
    // Bounds include their last pixel, hence the + 1: from 0 to 399 are 400 pixels, at 4 per
    // millimetre 100 mm.
    l.frameLeft = bl / l.pxPerMmX, l.frameTop = bt / l.pxPerMmY;
    l.frameWidth = (br - bl + 1) / l.pxPerMmX, l.frameHeight = (bb - bt + 1) / l.pxPerMmY;
  }
  size_t at = 0;
  while (at < size) {
    if (size - at < 8) {
      error = "The enhanced metafile ends inside a record";
      return nullptr;
    }
    const uint32_t type = b.U32(at), recordSize = b.U32(at + 4);
    // A size of at least 8 makes the walk advance on every turn; Play steps by the same sizes and
    // would otherwise loop for ever on a 0. Comparing with the bytes left avoids adding an
    // unchecked size to at.
    if (recordSize < 8 || recordSize % 4 || recordSize > size - at) {
      error = "An EMF record has a size of " + std::to_string(recordSize) + " bytes, outside the file";
      return nullptr;
    }
    // Bytes behind the end record are not checked, which is no loss, as Play stops at the same
    // record.
    if (type == kEof) break;
    at += recordSize;
  }
  return std::make_unique<TEmfPicture>(data, size, l);
}
