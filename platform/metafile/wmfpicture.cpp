/*
 * Opens and plays Windows metafiles. OpenWmf reads the headers, walks the record chain once to
 * prove that each record up to the end marker lies inside the file, and settles the picture's
 * bounds; Play relies on that walk and does not repeat it. Each play empties the object table,
 * then passes the records in file order to Record, which sets device state, draws, or creates and
 * selects objects by table index. Reads past a record's end give zero and mark its reader, which
 * Play checks after the record.
 */
#include "platform/metafile/wmfpicture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <vector>

#include "platform/metafile/gdidevice.h"
#include "platform/metafile/metafilepicture.h"
#include "platform/metafile/mfbytes.h"
#include "platform/metafile/mfcharset.h"

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kHeaderSize = 18;

// Record functions.
enum : uint16_t {
  kEof = 0x0000, kSaveDc = 0x001E, kRealizePalette = 0x0035, kSetPalEntries = 0x0037, kCreatePalette = 0x00F7,
  kSetBkMode = 0x0102, kSetMapMode = 0x0103, kSetPolyFillMode = 0x0106, kRestoreDc = 0x0127,
  kInvertRegion = 0x012A, kPaintRegion = 0x012B, kSelectClipRegion = 0x012C, kSelectObject = 0x012D,
  kSetTextAlign = 0x012E, kResizePalette = 0x0139, kDibCreatePatternBrush = 0x0142, kDeleteObject = 0x01F0,
  kCreatePatternBrush = 0x01F9, kSetBkColor = 0x0201, kSetTextColor = 0x0209, kSetTextJustification = 0x020A,
  kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C, kSetViewportOrg = 0x020D, kSetViewportExt = 0x020E,
  kOffsetWindowOrg = 0x020F, kOffsetViewportOrg = 0x0211, kLineTo = 0x0213, kMoveTo = 0x0214,
  kOffsetClipRgn = 0x0220, kFillRegion = 0x0228, kSelectPalette = 0x0234, kCreatePenIndirect = 0x02FA,
  kCreateFontIndirect = 0x02FB, kCreateBrushIndirect = 0x02FC, kPolygon = 0x0324, kPolyline = 0x0325,
  kScaleWindowExt = 0x0410, kScaleViewportExt = 0x0412, kExcludeClipRect = 0x0415, kIntersectClipRect = 0x0416,
  kEllipse = 0x0418, kRectangle = 0x041B, kSetPixel = 0x041F, kFrameRegion = 0x0429, kAnimatePalette = 0x0436,
  kTextOut = 0x0521, kPolyPolygon = 0x0538, kRoundRect = 0x061C, kPatBlt = 0x061D, kEscape = 0x0626,
  kCreateRegion = 0x06FF, kArc = 0x0817, kPie = 0x081A, kChord = 0x0830, kBitBlt = 0x0922, kDibBitBlt = 0x0940,
  kExtTextOut = 0x0A32, kStretchBlt = 0x0B23, kDibStretchBlt = 0x0B41, kSetDibToDev = 0x0D33,
  kStretchDib = 0x0F43,
};

struct TWmfLayout {
  size_t headerAt = 0;         // the standard header
  bool placeable = false;
  // Width and height are right minus left and bottom minus top, or the window extents, so either
  // can be negative.
  double left = 0, top = 0, width = 0, height = 0;  // picture bounds in logical units
  double unitsPerInch = 1440;
  uint16_t objects = 0;
};

// The object table of a Windows metafile. A created object takes the
// lowest free index, as the GDI gives them out: indexes never used lie at
// and above a high-water mark, freed ones below it wait in a min-heap, so
// creating or deleting costs O(log n), and the table holds only the slots
// records really filled, whatever size the header declares.
class TWmfObjectTable {
 public:
  explicit TWmfObjectTable(int64_t& probes) : probes_(probes) {}
  // Each play starts from an empty table, so the same records get the same indexes in the survey
  // and in each band.
  void Reset(size_t capacity) {
    slots_.clear();
    freed_ = {};
    capacity_ = capacity;
  }
  size_t Capacity() const { return capacity_; }
  // An index beyond the filled slots gives the empty object. The reference may dangle after the
  // next Create, which can move the slots.
  const TGdiObject& At(size_t index) const {
    ++probes_;
    return index < slots_.size() ? slots_[index] : none_;
  }
  // The GDI refuses the object when no index is free.
  void Create(TGdiObject&& o) {
    probes_ += 1 + HeapSteps();
    // With objects at 0, 1 and 2, deleting 1 and then 0 makes the next three creations take 0, 1
    // and 3. Later records name objects by these indexes, so another order would select the wrong
    // ones.
    if (!freed_.empty()) {
      const size_t index = freed_.top();
      freed_.pop();
      slots_[index] = std::move(o);
    } else if (slots_.size() < capacity_) {
      slots_.push_back(std::move(o));
    }
  }
  void Delete(size_t index) {
    ++probes_;
    // Skipping slots that are already empty keeps an index from entering the heap twice, which
    // would later give one slot to two objects.
    if (index >= slots_.size() || slots_[index].kind == TGdiObject::None) return;
    slots_[index] = TGdiObject{};
    probes_ += HeapSteps();
    freed_.push(index);
  }

 private:
  int64_t HeapSteps() const {
    int64_t steps = 0;
    // Counts the halvings down to 1 as the depth of the heap: 8 waiting indexes count as 3 steps.
    for (size_t n = freed_.size(); n > 1; n >>= 1) ++steps;
    return steps;
  }
  std::vector<TGdiObject> slots_;
  std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> freed_;
  size_t capacity_ = 0;
  TGdiObject none_;
  int64_t& probes_;
};

class TWmfPicture : public TMetafilePicture {
 public:
  // The table keeps a reference to the base class's counter, which is valid here because the base
  // is constructed before the members.
  TWmfPicture(const uint8_t* data, size_t size, const TWmfLayout& layout)
      : TMetafilePicture(data, size), l_(layout), objects_(work_.tableProbes) {}
  bool IsEnhanced() const override { return false; }
  // A width of 2880 units at 1440 per inch is 2 inches, or 192 pixels at 96 dpi. The absolute
  // value is needed for mirrored bounds.
  int32_t NaturalWidth(int32_t dpi) const override { return InchesToPixels(std::fabs(l_.width) / l_.unitsPerInch, dpi); }
  int32_t NaturalHeight(int32_t dpi) const override {
    return InchesToPixels(std::fabs(l_.height) / l_.unitsPerInch, dpi);
  }

 protected:
  bool Play(TGdiDevice& device, int32_t width, int32_t height, int32_t bandTop, std::string& error) override;

 private:
  bool Record(TGdiDevice& dc, uint16_t f, TMfBytes& r, size_t recordAt, std::string& error);
  bool Points(TMfBytes& r, size_t at, size_t count, std::vector<TGdiPoint>& pts, std::string& error);
  bool Bitmap(TGdiDevice& dc, uint16_t f, TMfBytes& r, size_t recordAt);
  bool Text(TGdiDevice& dc, uint16_t f, TMfBytes& r);
  int32_t Slot(TMfBytes& r, size_t at, std::string& error);
  void RegionRects(TMfBytes& r, std::vector<double>& rects);

  TWmfLayout l_;
  TWmfObjectTable objects_;
};

// Reads an object index and answers -1, with a message, when it is not below the declared
// capacity. An index within the capacity whose slot was never filled passes, and At then gives the
// empty object.
int32_t TWmfPicture::Slot(TMfBytes& r, size_t at, std::string& error) {
  const uint16_t index = r.U16(at);
  if (index >= objects_.Capacity()) {
    error = "The metafile uses object " + std::to_string(index) + " of a table of " +
            std::to_string(objects_.Capacity());
    return -1;
  }
  return index;
}

// A region record: a 20-byte header (scan count at 8, bounds at 12, as
// libUEMF and Windows write it), then scans of top, bottom and pairs of
// left and right edges, each count framed. A region whose scans do not fit
// is taken as its bounds; some writers store only a rectangle (bottom,
// right, top, left).
void TWmfPicture::RegionRects(TMfBytes& r, std::vector<double>& rects) {
  if (r.Size() < 20) {
    // Rectangles are stored as left, top, right, bottom, hence the reversed offsets. A record
    // under 8 bytes leaves the list empty.
    if (r.Size() >= 8) rects = {double(r.I16(6)), double(r.I16(4)), double(r.I16(2)), double(r.I16(0))};
    return;
  }
  const std::vector<double> bounds = {double(r.I16(12)), double(r.I16(14)), double(r.I16(16)), double(r.I16(18))};
  const size_t scans = r.U16(8);
  size_t at = 20;
  for (size_t s = 0; s < scans; ++s) {
    // A count that cannot be read is taken as 1, which the odd test below turns into the fallback
    // to the bounds. Has does not mark the reader, so such a region does not fail the whole
    // record.
    const size_t count = r.Has(at, 1, 2) ? r.U16(at) : 1;
    if (count % 2 || !r.Has(at + 6, count, 2)) {
      // This also discards the rectangles of the scans read so far.
      rects = bounds;
      return;
    }
    const double top = r.I16(at + 2), bottom = r.I16(at + 4);
    for (size_t k = 0; k < count; k += 2)
      rects.insert(rects.end(), {double(r.I16(at + 6 + 2 * k)), top, double(r.I16(at + 8 + 2 * k)), bottom});
    // The fixed 8 bytes are the count, top, bottom and repeated count. A scan with 4 edges, which
    // makes two rectangles, takes 8 + 8 = 16 bytes.
    at += 8 + 2 * count;
  }
  if (!scans) rects = bounds;
}

bool TWmfPicture::Points(TMfBytes& r, size_t at, size_t count, std::vector<TGdiPoint>& pts, std::string& error) {
  // Checked before the resize, so a false count allocates nothing. Unlike the coordinates in most
  // other records, points store x before y.
  if (!r.Has(at, count, 4)) {
    error = "A metafile record holds fewer points than it counts";
    return false;
  }
  pts.resize(count);
  for (size_t i = 0; i < count; ++i) pts[i] = {double(r.I16(at + 4 * i)), double(r.I16(at + 4 * i + 2))};
  return true;
}

bool TWmfPicture::Play(TGdiDevice& dc, int32_t width, int32_t height, int32_t bandTop, std::string& error) {
  dc.SetupWindows(l_.width, l_.height, l_.left, l_.top);
  TGdiXform base;
  // A picture 2000 units wide drawn 500 pixels wide gets a factor of 0.25. OpenWmf refuses a zero
  // width or height, so these divisions are defined; dy moves row bandTop of the picture to the
  // top of the band.
  base.m11 = width / l_.width;
  base.m22 = height / l_.height;
  base.dy = -bandTop;
  dc.SetBase(base);
  objects_.Reset(l_.objects);
  size_t at = l_.headerAt + kHeaderSize;
  TMfBytes all(data_.data(), data_.size());
  while (at + 6 <= data_.size()) {
    const uint64_t words = all.U32(at);
    const uint16_t f = all.U16(at + 4);
    // The chain was checked when the file was opened.
    const size_t bytes = static_cast<size_t>(words * 2);
    if (f == kEof) break;
    // The size counts 16-bit words and includes its own 4 bytes and the 2 of the function, so it
    // is at least 3 words and the subtraction cannot wrap. Offsets in Record and its helpers start
    // after those 6 bytes.
    TMfBytes r(data_.data() + at + 6, bytes - 6);
    ++work_.records;
    // A short record shows up only once it has been played, so its operation may already have run
    // with zeros; the play then stops with an error.
    if (!Record(dc, f, r, at, error) || !r.Ok()) {
      if (error.empty()) error = "A metafile record (function " + std::to_string(f) + ") is shorter than its contents";
      return false;
    }
    if (!dc.Error().empty()) {
      error = dc.Error();
      return false;
    }
    at += bytes;
  }
  return true;
}

bool TWmfPicture::Record(TGdiDevice& dc, uint16_t f, TMfBytes& r, size_t recordAt, std::string& error) {
  // Reads the 16-bit parameter number i. Most records store the arguments of the GDI call last to
  // first, so LineTo(x, y) has y in p(0) and x in p(1), and a rectangle runs from left in p(3) to
  // bottom in p(0).
  auto p = [&r](size_t i) { return static_cast<double>(r.I16(2 * i)); };
  std::vector<TGdiPoint> pts;
  switch (f) {
    case kSaveDc: dc.SaveDC(); break;
    case kRestoreDc: dc.RestoreDC(r.I16(0)); break;
    case kSetBkMode: dc.SetBkMode(r.U16(0)); break;
    case kSetMapMode: dc.SetMapMode(r.U16(0)); break;
    case kSetPolyFillMode: dc.SetPolyFillMode(r.U16(0)); break;
    case kSetTextAlign: dc.SetTextAlign(r.U16(0)); break;
    // Colours keep only their low three bytes; the top byte of the stored value is not part of the
    // colour.
    case kSetBkColor: dc.SetBkColor(r.U32(0) & 0xFFFFFF); break;
    case kSetTextColor: dc.SetTextColor(r.U32(0) & 0xFFFFFF); break;
    case kSetWindowOrg: dc.SetWindowOrg(p(1), p(0)); break;
    case kSetWindowExt: dc.SetWindowExt(p(1), p(0)); break;
    case kSetViewportOrg: dc.SetViewportOrg(p(1), p(0)); break;
    case kSetViewportExt: dc.SetViewportExt(p(1), p(0)); break;
    case kOffsetWindowOrg: dc.OffsetWindowOrg(p(1), p(0)); break;
    case kOffsetViewportOrg: dc.OffsetViewportOrg(p(1), p(0)); break;
    case kScaleWindowExt: dc.ScaleWindowExt(p(3), p(2), p(1), p(0)); break;
    case kScaleViewportExt: dc.ScaleViewportExt(p(3), p(2), p(1), p(0)); break;
    case kLineTo: dc.LineTo(p(1), p(0)); break;
    case kMoveTo: dc.MoveTo(p(1), p(0)); break;
    case kExcludeClipRect: dc.ExcludeClipRect(p(3), p(2), p(1), p(0)); break;
    case kIntersectClipRect: dc.IntersectClipRect(p(3), p(2), p(1), p(0)); break;
    case kOffsetClipRgn: dc.OffsetClip(p(1), p(0)); break;
    case kEllipse: dc.Ellipse(p(3), p(2), p(1), p(0)); break;
    case kRectangle: dc.Rectangle(p(3), p(2), p(1), p(0)); break;
    case kRoundRect: dc.RoundRect(p(5), p(4), p(3), p(2), p(1), p(0)); break;
    case kArc: dc.ArcShape(kShapeArc, p(7), p(6), p(5), p(4), p(3), p(2), p(1), p(0)); break;
    case kPie: dc.ArcShape(kShapePie, p(7), p(6), p(5), p(4), p(3), p(2), p(1), p(0)); break;
    case kChord: dc.ArcShape(kShapeChord, p(7), p(6), p(5), p(4), p(3), p(2), p(1), p(0)); break;
    // The colour fills words 0 and 1, which moves the coordinates to words 2 and 3. The raster
    // operation of PatBlt does the same.
    case kSetPixel: dc.SetPixel(p(3), p(2), r.U32(0) & 0xFFFFFF); break;
    case kPatBlt: dc.PatBlt(p(5), p(4), p(3), p(2), r.U32(0)); break;
    case kPolygon:
    case kPolyline:
      if (!Points(r, 2, r.U16(0), pts, error)) return false;
      f == kPolygon ? dc.Polygon(pts) : dc.Polyline(pts);
      break;
    case kPolyPolygon: {
      const size_t polys = r.U16(0);
      // The counts are checked before the vector is allocated, and Points then checks their sum
      // against what follows. With 3 polygons the counts take bytes 2 to 7 and the points start at
      // 8.
      if (!r.Has(2, polys, 2)) {
        error = "A metafile polygon list counts more polygons than it holds";
        return false;
      }
      std::vector<size_t> counts(polys);
      size_t total = 0;
      for (size_t i = 0; i < polys; ++i) total += counts[i] = r.U16(2 + 2 * i);
      if (!Points(r, 2 + 2 * polys, total, pts, error)) return false;
      dc.PolyPolygon(pts, counts);
      break;
    }
    case kCreatePenIndirect:
    case kCreateBrushIndirect:
    case kCreateFontIndirect:
    case kCreatePalette:
    case kCreatePatternBrush:
    case kDibCreatePatternBrush:
    case kCreateRegion: {
      // Each creation record makes an object, even a palette that is never drawn with or a pattern
      // that fails to decode. Leaving one out would shift the indexes of the objects created after
      // it.
      TGdiObject o;
      if (f == kCreatePenIndirect) {
        o.kind = TGdiObject::Pen;
        o.pen.style = r.U16(0);
        // The width is a point of which only x is used; its y at offset 4 is skipped, so the
        // colour is at 6.
        o.pen.width = r.I16(2);
        o.pen.color = r.U32(6) & 0xFFFFFF;
      } else if (f == kCreateBrushIndirect) {
        o.kind = TGdiObject::Brush;
        o.brush.style = r.U16(0);
        o.brush.color = r.U32(2) & 0xFFFFFF;
        o.brush.hatch = r.U16(6);
      } else if (f == kCreateFontIndirect) {
        o.kind = TGdiObject::Font;
        o.font.height = r.I16(0);
        o.font.width = r.I16(2);
        o.font.escapement = r.I16(4);
        o.font.weight = r.I16(8);
        o.font.italic = r.U8(10) != 0;
        o.font.underline = r.U8(11) != 0;
        o.font.strikeOut = r.U8(12) != 0;
        o.font.charset = r.U8(13);
        // The face name takes at most 32 bytes and may be cut short by the record's end, so the
        // limit is the smaller of the two.
        if (r.Size() > 18) o.font.face = AnsiFaceName(r.Data() + 18, std::min<size_t>(32, r.Size() - 18));
      } else if (f == kDibCreatePatternBrush) {
        o.kind = TGdiObject::Brush;
        o.brush.style = kBsDibPattern;
        o.brush.color = 0;
        // The bitmap's header and pixels follow each other in one block, so no separate pixel
        // pointer is passed. The record offset as key lets later plays reuse the decoded pattern.
        if (r.Size() > 4) o.brush.pattern = CachedDib(recordAt, r.Data() + 4, r.Size() - 4, nullptr, 0);
        // Without a decoded pattern the brush falls back to solid in the colour 0 set above, which
        // is black.
        if (!o.brush.pattern) o.brush.style = kBsSolid;
      } else if (f == kCreatePatternBrush) {
        o.kind = TGdiObject::Brush;
        o.brush.color = 0x808080;  // a device-dependent pattern: drawn as its average grey
      } else if (f == kCreateRegion) {
        o.kind = TGdiObject::Region;
        RegionRects(r, o.region);
      } else {
        o.kind = TGdiObject::Other;
      }
      objects_.Create(std::move(o));
      break;
    }
    case kSelectObject: {
      const int32_t i = Slot(r, 0, error);
      if (i < 0) return false;
      const TGdiObject& o = objects_.At(i);
      // An empty slot or an object of kind Other matches none of these and leaves the device as it
      // was.
      if (o.kind == TGdiObject::Pen) dc.SelectPen(o.pen);
      else if (o.kind == TGdiObject::Brush) dc.SelectBrush(o.brush);
      else if (o.kind == TGdiObject::Font) dc.SelectFont(o.font);
      else if (o.kind == TGdiObject::Region) dc.SelectClipRects(o.region, kRgnCopy, true);  // as SelectClipRgn
      break;
    }
    case kDeleteObject: {
      const int32_t i = Slot(r, 0, error);
      if (i < 0) return false;
      objects_.Delete(i);
      break;
    }
    case kSelectClipRegion: {
      const int32_t i = Slot(r, 0, error);
      if (i < 0) return false;
      const TGdiObject& o = objects_.At(i);
      if (o.kind == TGdiObject::Region) dc.SelectClipRects(o.region, kRgnCopy, true);
      break;
    }
    case kFillRegion:
    case kPaintRegion:
    case kFrameRegion: {
      // FillRegion(region, brush), PaintRegion(region) with the selected
      // brush, FrameRegion(region, brush, height, width).
      const int32_t ri = Slot(r, 0, error);
      // PaintRegion names no brush, so the region's index stands in for it and a single check
      // covers both cases.
      const int32_t bi = f == kPaintRegion ? ri : Slot(r, 2, error);
      if (ri < 0 || bi < 0) return false;
      const TGdiObject& region = objects_.At(ri);
      const TGdiObject& brush = objects_.At(bi);
      if (region.kind != TGdiObject::Region) break;
      if (f != kPaintRegion && brush.kind != TGdiObject::Brush) break;
      // The save and restore keep the temporary brush and empty pen from reaching later records;
      // -1 restores the state saved last. The checks that leave early come before the save, so the
      // two stay paired.
      dc.SaveDC();
      if (f != kPaintRegion) dc.SelectBrush(brush.brush);
      dc.SelectPen(TGdiPen{kPsNull, 0, 0});
      // A frame is at least 1 unit thick in each direction, while 0 by 0 tells a fill from a
      // frame. The record stores the height before the width.
      const double fh = f == kFrameRegion ? std::max<int>(1, r.I16(4)) : 0;
      const double fw = f == kFrameRegion ? std::max<int>(1, r.I16(6)) : 0;
      dc.RegionRects(region.region, fw, fh);
      dc.RestoreDC(-1);
      break;
    }
    case kTextOut:
    case kExtTextOut:
      return Text(dc, f, r);
    case kBitBlt:
    case kStretchBlt:
    case kDibBitBlt:
    case kDibStretchBlt:
    case kStretchDib:
      return Bitmap(dc, f, r, recordAt);
    default:
      break;  // palettes, escapes, modes without visible effect, unknown records
  }
  return true;
}

bool TWmfPicture::Text(TGdiDevice& dc, uint16_t f, TMfBytes& r) {
  if (f == kTextOut) {
    const size_t len = r.U16(0);
    // The text is padded to an even length: 5 characters take 6 bytes, which puts y at offset 8
    // and x at 10.
    const size_t padded = (len + 1) & ~size_t{1};
    const uint8_t* s = r.Span(2, len);
    // Span does not mark the reader, so MarkShort does; it also answers false, and Play then
    // writes the message.
    if (!s) return r.MarkShort();
    const double y = r.I16(2 + padded), x = r.I16(4 + padded);
    dc.TextOut(x, y, AnsiToCodepoints(s, len, 0), {}, 0, nullptr);
    return true;
  }
  const double y = r.I16(0), x = r.I16(2);
  const size_t len = r.U16(4);
  const uint16_t options = r.U16(6);
  size_t at = 8;
  double rect[4];
  // Either option bit in this mask means that four rectangle words come before the text, which
  // moves it from offset 8 to 16.
  const bool hasRect = (options & 6) != 0;
  if (hasRect) {
    for (int i = 0; i < 4; ++i) rect[i] = r.I16(at + 2 * i);
    at += 8;
  }
  const uint8_t* s = r.Span(at, len);
  if (!s) return r.MarkShort();
  at += (len + 1) & ~size_t{1};
  std::vector<double> dx;
  // The spacing is optional: when fewer than len words remain, dx stays empty and the record is
  // still drawn.
  if (r.Has(at, len, 2)) {
    dx.resize(len);
    for (size_t i = 0; i < len; ++i) dx[i] = r.I16(at + 2 * i);
  }
  dc.TextOut(x, y, AnsiToCodepoints(s, len, 0), dx, options, hasRect ? rect : nullptr);
  return true;
}

// Draws a bitmap record from the DIB stored inside it. The three families place their fields
// differently, so each branch fills the same source and destination values and sets where the DIB
// starts. A DIB that is absent or cannot be decoded is left out, and the rest of the picture still
// plays.
bool TWmfPicture::Bitmap(TGdiDevice& dc, uint16_t f, TMfBytes& r, size_t recordAt) {
  const uint32_t rop = r.U32(0);
  double sx = 0, sy = 0, sw = 0, sh = 0, x, y, w, h;
  size_t dibAt = 0;
  bool fromBottom = false;
  if (f == kStretchDib) {
    sh = r.I16(6), sw = r.I16(8), sy = r.I16(10), sx = r.I16(12);
    h = r.I16(14), w = r.I16(16), y = r.I16(18), x = r.I16(20);
    dibAt = 22;
    fromBottom = true;
  } else if (f == kDibStretchBlt || f == kStretchBlt) {
    // Without a bitmap the record is a pattern operation and has one more
    // reserved word.
    const bool bare = r.Size() <= 20;
    sh = r.I16(4), sw = r.I16(6), sy = r.I16(8), sx = r.I16(10);
    const size_t d = bare ? 14 : 12;
    h = r.I16(d), w = r.I16(d + 2), y = r.I16(d + 4), x = r.I16(d + 6);
    if (bare) {
      dc.PatBlt(x, y, w, h, rop);
      return true;
    }
    dibAt = 20;
  } else {
    const bool bare = r.Size() <= 16;
    sy = r.I16(4), sx = r.I16(6);
    const size_t d = bare ? 10 : 8;
    h = r.I16(d), w = r.I16(d + 2), y = r.I16(d + 4), x = r.I16(d + 6);
    if (bare) {
      dc.PatBlt(x, y, w, h, rop);
      return true;
    }
    // These records carry no source size, so the destination's size serves for both.
    sw = w, sh = h;
    dibAt = 16;
  }
  if (f == kBitBlt || f == kStretchBlt) return true;  // device-dependent bitmaps are not drawn
  if (r.Size() <= dibAt) return true;
  TSurfaceRef image = CachedDib(recordAt, r.Data() + dibAt, r.Size() - dibAt, nullptr, 0);
  if (!image) return true;
  // The source row of this record counts from the bottom of the image. For an image 100 rows high
  // with sy 10 and sh 30, the top row is 100 - 10 - 30 = 60.
  if (fromBottom) sy = cairo_image_surface_get_height(image.get()) - sy - sh;
  dc.DrawImage(image.get(), sx, sy, sw, sh, x, y, w, h, rop);
  return true;
}

}  // namespace

// Accepts the placeable key alone when both headers fit, and leaves the inner header to OpenWmf.
// Otherwise the type must be 1 or 2 and the header size 9 words, the 18 bytes of kHeaderSize.
bool LooksLikeWmf(const uint8_t* data, size_t size) {
  TMfBytes b(data, size);
  if (size >= kPlaceableSize + kHeaderSize && b.U32(0) == kPlaceableKey) return true;
  return size >= kHeaderSize && (b.U16(0) == 1 || b.U16(0) == 2) && b.U16(2) == 9;
}

std::unique_ptr<IMetafilePicture> OpenWmf(const uint8_t* data, size_t size, std::string& error) {
  TMfBytes b(data, size);
  TWmfLayout l;
  if (size >= 4 && b.U32(0) == kPlaceableKey) {
    if (size < kPlaceableSize + kHeaderSize) {
      error = "The metafile ends inside its header";
      return nullptr;
    }
    l.placeable = true;
    l.headerAt = kPlaceableSize;
    const double left = b.I16(6), top = b.I16(8), right = b.I16(10), bottom = b.I16(12);
    l.left = left, l.top = top, l.width = right - left, l.height = bottom - top;
    // A resolution of zero would be a divisor in NaturalWidth and NaturalHeight, so it is replaced
    // by 1440.
    l.unitsPerInch = b.U16(14) ? b.U16(14) : 1440;
  }
  if (!b.Has(l.headerAt, kHeaderSize, 1) || (b.U16(l.headerAt) != 1 && b.U16(l.headerAt) != 2) ||
      b.U16(l.headerAt + 2) != 9) {
    error = "The file is not a Windows metafile";
    return nullptr;
  }
  l.objects = b.U16(l.headerAt + 10);
  // Walk the record chain once: every record lies inside the file.
  size_t at = l.headerAt + kHeaderSize;
  bool windowSeen = false;
  // The walk also accepts a file that ends exactly after a record, without an end marker. Bytes
  // behind a marker are not looked at, and Play stops there too.
  while (at < size) {
    if (size - at < 6) {
      error = "The metafile ends inside a record";
      return nullptr;
    }
    const uint64_t words = b.U32(at);
    const uint16_t f = b.U16(at + 4);
    // A record under 3 words could not hold its own size and function, and a size of 0 would keep
    // the walk in place. Words has 64 bits, so doubling it cannot wrap.
    if (words < 3 || words * 2 > size - at) {
      error = "A metafile record has a size of " + std::to_string(words) + " words, outside the file";
      return nullptr;
    }
    if (f == kEof) break;
    // A plain metafile's size is its first window.
    if (!l.placeable && f == kSetWindowOrg && !windowSeen && words >= 5) {
      l.top = b.I16(at + 6), l.left = b.I16(at + 8);
    }
    if (!l.placeable && f == kSetWindowExt && !windowSeen && words >= 5) {
      l.height = b.I16(at + 6), l.width = b.I16(at + 8);
      windowSeen = true;
    }
    at += static_cast<size_t>(words * 2);
  }
  if (!l.placeable) l.unitsPerInch = 96;  // a plain metafile's units are taken as screen pixels
  // Play divides by both values, so a zero must be refused here.
  if (l.width == 0 || l.height == 0) {
    error = "The metafile states no picture size";
    return nullptr;
  }
  // The picture copies the bytes, so the caller's buffer need not outlive this call.
  return std::make_unique<TWmfPicture>(data, size, l);
}
