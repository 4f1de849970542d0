// Metafile loading through the dispatcher with our own renderer: sizing,
// background and transparency, mapping, clipping, saved states, bitmaps,
// text, and malformed files ending in a clean failure.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/imageio.h"
#include "core/metafileload.h"
#include "core/platformsources.h"
#include "core/pxbitmap.h"
#include "metafilefixtures.h"
#include "scratchdir.h"

namespace {

// Checks metafile loading end to end: small WMF and EMF files are built record by record with
// fixtures, written to disk, loaded through TImageIO, and judged by the pixels, parameters or
// error that result. Load is the shared path for nearly all tests and leaves its outcome in a
// TLoaded, whose ok flag should be checked before the buffer is read. Expected positions rest on
// simple scales, often ten logical units to one output pixel, so they can be worked out by hand.
// The renderer is global state, which one test removes and puts back. Colours hold red in the low
// byte, so 0x0000FF is red.
constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kGreen = 0x00FF00;

struct TLoaded {
  TImageIO io;
  bool ok = false;
  // Dereferences the buffer pointer with no check, so call it only once a load is known to have
  // produced a bitmap.
  TPxBitmap& Buf() { return *io.Buffer(); }
};

// Goes through a real file because the extension is part of what is tested. A w or h of -1 leaves
// that side to be derived from the picture. The result comes back through out, and failure shows
// as ok being false, with the reason in io.ErrorMessage().
void Load(TLoaded& out, const std::vector<uint8_t>& bytes, const char* ext, int w = -1, int h = -1,
          bool keep = false, uint32_t background = kWhite) {
  ScratchDir dir;
  const auto path = dir / (std::string("picture.") + ext);
  WriteFixture(path, bytes);
  // The background has to be set before the load, since drawing happens during it.
  out.io.Background = background;
  out.io.LoadMetafileFile(path.string(), w, h, keep);
  out.ok = !out.io.Aborted();
}

// Checks the size arithmetic alone, without a file. For 100 x 50 asked at width 40000, the aspect
// gives 40000 x 20000, and scaling the larger side to 16000 gives 16000 x 8000. For 100000 x 1 the
// factor 0.16 would leave no height, so it is raised to 1. A natural side of 0 is different: it
// stays 0 unless that side is asked for.
TEST(MetafileSize, RequestedSizesAspectAndTheSideLimit) {
  struct Case {
    int nw, nh, w, h, ew, eh;
  } cases[] = {
      {300, 200, -1, -1, 300, 200},        // natural
      {300, 200, 60, 90, 60, 90},          // both given
      {300, 200, 150, -1, 150, 100},       // height from the aspect
      {300, 200, -1, 50, 75, 50},          // width from the aspect
      {32000, 8000, -1, -1, 16000, 4000},  // larger side scaled to the limit
      {8000, 32000, -1, -1, 4000, 16000},
      {100, 50, 40000, -1, 16000, 8000},  // a requested size obeys the limit too
      {100000, 1, -1, -1, 16000, 1},      // the smaller side keeps at least a pixel
      {0, 200, -1, -1, 0, 200},           // no width stays none
      {0, 0, 100, -1, 100, 0},
  };
  for (const Case& c : cases) {
    const TMetafileSize s = MetafileDrawSize(c.nw, c.nh, c.w, c.h);
    EXPECT_EQ(s.width, c.ew) << c.nw << "x" << c.nh << " asked " << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.eh) << c.nw << "x" << c.nh << " asked " << c.w << "x" << c.h;
  }
}

TEST(MetafileLoad, NaturalSizeAndParameterRecord) {
  const int dpi = DefaultResolution();
  // With as many units per inch as the screen has pixels, one unit is one pixel, so the natural
  // size equals the bounds whatever the machine's resolution.
  TWmfFixture wmf(0, 0, 2 * dpi, dpi, static_cast<uint16_t>(dpi));  // 2 x 1 inches
  TLoaded a;
  Load(a, wmf.Bytes(), "wmf");
  ASSERT_TRUE(a.ok) << a.io.ErrorMessage();
  EXPECT_EQ(a.Buf().Width(), 2 * dpi);
  EXPECT_EQ(a.Buf().Height(), dpi);
  EXPECT_EQ(a.Buf().PixelFormat(), px24bgr);
  const TIOParams& p = a.io.Params();
  EXPECT_EQ(p.FileFormat, ffWmf);
  EXPECT_EQ(p.SampleBits, 8);
  EXPECT_EQ(p.SampleCount, 3);
  EXPECT_EQ(p.ImageWidth, 2 * dpi);
  EXPECT_EQ(p.ImageHeight, dpi);
  EXPECT_EQ(p.ResolutionX, dpi);
  EXPECT_EQ(p.ResolutionY, dpi);
  EXPECT_EQ(p.ColorMapCount, 0);

  // 50 mm square EMF: 50 / 25.4 inches.
  TLoaded e;
  Load(e, TEmfFixture(50).Bytes(), "emf");
  ASSERT_TRUE(e.ok) << e.io.ErrorMessage();
  EXPECT_EQ(e.io.Params().FileFormat, ffEmf);
  // The millimetre size seldom gives whole pixels (at 96 dpi it is 188.98), hence the tolerance of
  // one.
  EXPECT_NEAR(e.Buf().Width(), 50 / 25.4 * dpi, 1);
}

TEST(MetafileLoad, LargePictureIsScaledToTheSideLimit) {
  // 32000 x 8000 units at the screen resolution; the right half is red.
  const int dpi = DefaultResolution();
  // The limit of 16000 halves this picture, so the red edge at unit 16000 lands on column 8000.
  // The probes at 7990 and 8010 sit ten pixels either side of it.
  TWmfFixture wmf(0, 0, 32000, 8000, static_cast<uint16_t>(dpi));
  // WMF objects are numbered in order of creation: the brush is 0 and the pen 1. The null pen
  // keeps an outline from colouring pixels outside the fill.
  wmf.Brush(kRed).Select(0).NullPen().Select(1).Rect(16000, 0, 32000, 8000);
  TLoaded a;
  Load(a, wmf.Bytes(), "wmf");
  ASSERT_TRUE(a.ok) << a.io.ErrorMessage();
  // These are assertions because the probes below read up to the last column and row, which must
  // exist.
  ASSERT_EQ(a.Buf().Width(), 16000);
  ASSERT_EQ(a.Buf().Height(), 4000);
  EXPECT_EQ(PixelColor(a.Buf(), 7990, 3999), kWhite);
  EXPECT_EQ(PixelColor(a.Buf(), 8010, 0), kRed);
  EXPECT_EQ(PixelColor(a.Buf(), 15999, 3999), kRed);
}

TEST(MetafileLoad, BackgroundFillAndKeyColourTransparency) {
  TWmfFixture wmf(0, 0, 100, 100, 96);
  wmf.Brush(kRed).Select(0).NullPen().Select(1).Rect(25, 25, 75, 75);
  TLoaded a;
  // A background other than white shows that undrawn pixels keep the requested colour even where
  // their alpha is 0.
  Load(a, wmf.Bytes(), "wmf", 100, 100, true, kBlue);
  ASSERT_TRUE(a.ok) << a.io.ErrorMessage();
  EXPECT_EQ(PixelColor(a.Buf(), 5, 5), kBlue);
  EXPECT_EQ(PixelColor(a.Buf(), 50, 50), kRed);
  ASSERT_TRUE(a.Buf().HasAlphaPlane());
  EXPECT_EQ(a.Buf().AlphaAt(5, 5), 0);
  EXPECT_EQ(a.Buf().AlphaAt(50, 50), 255);
  // IsFull has to agree with the alpha values: false here as the corners are transparent, true
  // below where the rectangle reaches all four edges.
  EXPECT_FALSE(a.Buf().AlphaPlane()->IsFull);

  // A picture that covers everything is fully opaque.
  TWmfFixture full(0, 0, 100, 100, 96);
  full.Brush(kRed).Select(0).NullPen().Select(1).Rect(0, 0, 100, 100);
  TLoaded b;
  Load(b, full.Bytes(), "wmf", 100, 100, true);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.Buf().AlphaAt(0, 0), 255);
  EXPECT_TRUE(b.Buf().AlphaPlane()->IsFull);

  // Without keep transparency there is no alpha plane.
  TLoaded c;
  Load(c, wmf.Bytes(), "wmf", 100, 100, false, kBlue);
  EXPECT_FALSE(c.Buf().HasAlphaPlane());
}

// An EMF of 100 mm drawn at 100 x 100 pixels: one output pixel per mm.
// Each case sets up a mapping and fills a rectangle; expected is where the
// rectangle lands, in output pixels.
struct MappingCase {
  const char* name;
  // Adds the mapping records after the brush and pen are ready and before the rectangle, because a
  // mapping affects only what is drawn after it.
  std::function<void(TEmfFixture&)> setup;
  // In the metric, English and twips modes y grows upwards, so rectangles below the origin have
  // negative y.
  int l, t, r, b;        // logical rectangle
  int el, et, er, eb;    // expected output rectangle
};

// The EMF's reference device has 1000 pixels across its 100 mm, so ten device pixels make one
// output pixel: MM_TEXT 200 lands at 20. In MM_LOENGLISH a unit is 0.01 inch, so 100 units are
// 25.4 mm, near pixel 25, and 200 units are 50.8 mm, near 51.
TEST(MetafileMapping, ModesExtentsAndWorldTransforms) {
  // Captures m by value, since the returned function outlives this call.
  auto mode = [](int m) { return [m](TEmfFixture& f) { f.Rec(17, {m}); }; };
  // Anisotropic extents of 10 x 20 over 1000 x 1000 give 100 and 50 device pixels per unit, so
  // (2,3) lands at (20,15). Isotropic uses the smaller scale, 50, on both axes, giving (10,15).
  // With origins, x = 2 becomes (2 - 1) * 100 + 100 = 200, pixel 20. A right multiply scales and
  // then moves, 50 * 2 + 100 = 200; a left multiply moves and then scales, (50 + 100) * 2 = 300.
  const MappingCase cases[] = {
      {"MM_TEXT", mode(1), 200, 300, 400, 500, 20, 30, 40, 50},
      {"MM_LOMETRIC", mode(2), 200, -300, 400, -500, 20, 30, 40, 50},
      {"MM_HIMETRIC", mode(3), 2000, -3000, 4000, -5000, 20, 30, 40, 50},
      {"MM_LOENGLISH", mode(4), 100, -100, 200, -200, 25, 25, 51, 51},
      {"MM_HIENGLISH", mode(5), 1000, -1000, 2000, -2000, 25, 25, 51, 51},
      {"MM_TWIPS", mode(6), 1440, -1440, 2880, -2880, 25, 25, 51, 51},
      {"MM_ANISOTROPIC", [](TEmfFixture& f) { f.Rec(17, {8}).Rec(9, {10, 20}).Rec(11, {1000, 1000}); },
       2, 3, 4, 5, 20, 15, 40, 25},
      {"MM_ISOTROPIC keeps units square",
       [](TEmfFixture& f) { f.Rec(17, {7}).Rec(9, {10, 20}).Rec(11, {1000, 1000}); }, 2, 3, 4, 5, 10, 15, 20, 25},
      {"window and viewport origins",
       [](TEmfFixture& f) { f.Rec(17, {8}).Rec(9, {10, 10}).Rec(11, {1000, 1000}).Rec(10, {1, 1}).Rec(12, {100, 0}); },
       2, 3, 4, 5, 20, 20, 40, 40},
      {"SetWorldTransform",
       [](TEmfFixture& f) { f.Float({2, 0, 0, 2, 100, 0}, 35); }, 50, 100, 150, 200, 20, 20, 40, 40},
      {"ModifyWorldTransform right multiply",
       [](TEmfFixture& f) { f.Float({2, 0, 0, 2, 0, 0}, 35).Float({1, 0, 0, 1, 100, 100}, 36, {3}); },
       50, 100, 150, 200, 20, 30, 40, 50},
      {"ModifyWorldTransform left multiply",
       [](TEmfFixture& f) { f.Float({2, 0, 0, 2, 0, 0}, 35).Float({1, 0, 0, 1, 100, 100}, 36, {2}); },
       50, 100, 150, 200, 30, 40, 50, 60},
  };
  for (const MappingCase& c : cases) {
    TEmfFixture emf;
    emf.Brush(1, kRed).Select(1).NullPen();
    c.setup(emf);
    emf.Rect(c.l, c.t, c.r, c.b);
    TLoaded a;
    Load(a, emf.Bytes(), "emf", 100, 100);
    ASSERT_TRUE(a.ok) << c.name << ": " << a.io.ErrorMessage();
    TPxBitmap& b = a.Buf();
    EXPECT_EQ(PixelColor(b, (c.el + c.er) / 2, (c.et + c.eb) / 2), kRed) << c.name;
    // The corner probes stand a pixel or two off the expected edges, inside and outside, so
    // rounding of sizes in inches does not matter while a wrong scale, origin or flip still shows.
    EXPECT_EQ(PixelColor(b, c.el + 1, c.et + 1), kRed) << c.name;
    EXPECT_EQ(PixelColor(b, c.er - 2, c.eb - 2), kRed) << c.name;
    EXPECT_EQ(PixelColor(b, c.el - 2, c.et - 2), kWhite) << c.name;
    EXPECT_EQ(PixelColor(b, c.er + 1, c.eb + 1), kWhite) << c.name;
  }
}

TEST(MetafileMapping, WindowsMetafileWindowFillsThePlaceableBounds) {
  struct Case {
    const char* name;
    // Window records take y before x, as WMF stores them. The last case therefore has a height of
    // -1000 and a y origin of 1000: logical y 0 goes to the bottom and the rectangle fills the
    // lower left quarter.
    std::vector<std::vector<int>> records;  // function, parameters...
    int l, t, r, b;
    int px, py;  // an output pixel inside the rectangle, on a 100 x 100 output
    int ox, oy;  // one outside
  } cases[] = {
      {"bounds only", {}, 0, 0, 500, 500, 25, 25, 75, 75},
      {"window origin", {{0x020B, 500, 500}}, 500, 500, 1000, 1000, 25, 25, 75, 75},
      {"window extent halves the scale", {{0x020C, 2000, 2000}}, 0, 0, 1000, 1000, 25, 25, 75, 75},
      {"negative extent flips", {{0x020C, -1000, 1000}, {0x020B, 1000, 0}}, 0, 0, 500, 500, 25, 75, 75, 25},
  };
  for (const Case& c : cases) {
    // Bounds of 1000 units on 100 pixels make ten units a pixel. A window extent of 2000 makes
    // that twenty, so a rectangle 1000 wide covers 50 pixels.
    TWmfFixture wmf(0, 0, 1000, 1000, 1000);
    wmf.Brush(kRed).Select(0).NullPen().Select(1);
    for (const auto& r : c.records) wmf.Raw(static_cast<uint16_t>(r[0]), std::vector<int>(r.begin() + 1, r.end()));
    wmf.Rect(c.l, c.t, c.r, c.b);
    TLoaded a;
    Load(a, wmf.Bytes(), "wmf", 100, 100);
    ASSERT_TRUE(a.ok) << c.name << ": " << a.io.ErrorMessage();
    EXPECT_EQ(PixelColor(a.Buf(), c.px, c.py), kRed) << c.name;
    EXPECT_EQ(PixelColor(a.Buf(), c.ox, c.oy), kWhite) << c.name;
  }
}

// RGNDATA of one rectangle, as EMR_EXTSELECTCLIPRGN fields.
std::vector<int64_t> ClipRegion(int mode, int l, int t, int r, int b) {
  // The leading 48 is the byte size of the region data: a 32-byte header plus one 16-byte
  // rectangle. The rectangle appears twice, first as the bounds and then as the single entry.
  // Modes are 1 and, 2 or, 3 xor, 4 difference, 5 copy.
  return {48, mode, 32, 1, 1, 16, l, t, r, b, l, t, r, b};
}

TEST(MetafileClip, IntersectExcludeRegionsAndSavedStates) {
  struct Case {
    const char* name;
    std::function<void(TEmfFixture&)> setup;
    // Clip records count in units of a tenth of an output pixel, so a clip of 200..600 keeps
    // pixels 20..60. In the xor case, squares 0..60 and 30..90 cancel where they overlap, which
    // leaves (45,45) white.
    std::vector<std::pair<int, int>> red, white;  // output pixels after filling everything red
  } cases[] = {
      {"IntersectClipRect", [](TEmfFixture& f) { f.Rec(30, {200, 200, 600, 600}); }, {{30, 30}, {55, 55}},
       {{10, 10}, {70, 70}}},
      {"ExcludeClipRect", [](TEmfFixture& f) { f.Rec(29, {200, 200, 600, 600}); }, {{10, 10}, {70, 70}},
       {{30, 30}, {55, 55}}},
      {"ExtSelectClipRgn copy",
       [](TEmfFixture& f) { f.Rec(30, {0, 0, 100, 100}).Raw(75, ClipRegion(5, 500, 500, 900, 900)); },
       {{60, 60}}, {{5, 5}, {40, 40}}},
      {"ExtSelectClipRgn without a region removes the clip",
       [](TEmfFixture& f) { f.Rec(30, {0, 0, 100, 100}).Rec(75, {0, 5}); }, {{5, 5}, {90, 90}}, {}},
      {"ExtSelectClipRgn difference",
       [](TEmfFixture& f) { f.Raw(75, ClipRegion(4, 0, 0, 500, 1000)); }, {{60, 50}}, {{20, 50}}},
      {"ExtSelectClipRgn or with a clip of two steps",
       [](TEmfFixture& f) { f.Rec(30, {0, 0, 600, 600}).Rec(29, {0, 0, 100, 100}).Raw(75, ClipRegion(2, 700, 700, 900, 900)); },
       {{30, 30}, {80, 80}}, {{5, 5}, {65, 65}}},
      {"ExtSelectClipRgn xor",
       [](TEmfFixture& f) { f.Rec(30, {0, 0, 600, 600}).Raw(75, ClipRegion(3, 300, 300, 900, 900)); },
       {{15, 15}, {75, 75}}, {{45, 45}, {90, 10}}},
      {"RestoreDC(-1) drops the last saved clip",
       [](TEmfFixture& f) { f.Rec(33, {}).Rec(30, {0, 0, 300, 300}).Rec(34, {-1}); }, {{50, 50}, {10, 10}}, {}},
      {"RestoreDC(-2) goes back two levels",
       [](TEmfFixture& f) {
         // Going back two levels passes both clips. Stopping one level short would leave the left
         // half clipped in, and (80,80) would be white.
         f.Rec(33, {}).Rec(30, {0, 0, 500, 1000}).Rec(33, {}).Rec(30, {0, 0, 300, 300}).Rec(34, {-2});
       },
       {{80, 80}, {10, 10}}, {}},
      {"RestoreDC(1) goes back to the first saved state",
       [](TEmfFixture& f) {
         // A positive number names a level counted from the first save, not a distance back. The
         // left-half clip was made before that save, so it survives: (40,80) is red again although
         // it lies below the 300-unit square.
         f.Rec(30, {0, 0, 500, 1000}).Rec(33, {}).Rec(30, {0, 0, 300, 300}).Rec(33, {}).Rec(34, {1});
       },
       {{40, 80}}, {{80, 80}}},
      {"RestoreDC(-1) keeps the outer level",
       [](TEmfFixture& f) {
         // The first clip precedes the save and belongs to the state restored; only the clip made
         // after the save is undone.
         f.Rec(30, {0, 0, 500, 1000}).Rec(33, {}).Rec(30, {0, 0, 300, 300}).Rec(34, {-1});
       },
       {{40, 80}}, {{80, 80}}},
      {"RestoreDC beyond the stack changes nothing",
       [](TEmfFixture& f) { f.Rec(30, {0, 0, 500, 1000}).Rec(34, {-1}).Rec(34, {5}); }, {{40, 80}}, {{80, 80}}},
      {"clip path",
       [](TEmfFixture& f) { f.Rec(59, {}).Rec(43, {0, 0, 300, 1000}).Rec(60, {}).Rec(67, {5}); }, {{10, 50}},
       {{50, 50}}},
  };
  for (const Case& c : cases) {
    TEmfFixture emf;
    emf.Brush(1, kRed).NullPen();
    c.setup(emf);
    // The brush is selected after the setup, so the fill colour does not depend on what a
    // RestoreDC in the setup brings back.
    emf.Select(1).Rect(0, 0, 1000, 1000);
    TLoaded a;
    Load(a, emf.Bytes(), "emf", 100, 100);
    ASSERT_TRUE(a.ok) << c.name << ": " << a.io.ErrorMessage();
    for (auto [x, y] : c.red) EXPECT_EQ(PixelColor(a.Buf(), x, y), kRed) << c.name << " at " << x << "," << y;
    for (auto [x, y] : c.white) EXPECT_EQ(PixelColor(a.Buf(), x, y), kWhite) << c.name << " at " << x << "," << y;
  }
}

TEST(MetafileClip, WindowsMetafileRegionsClipAndFill) {
  // A region of one scan, x 20..60 by y 30..70, in a 100-unit picture:
  // header (type 6, size, one scan, bounds), then count, top, bottom,
  // left, right, count.
  const std::vector<int> region = {0, 6, 0, 34, 1, 0, 20, 30, 60, 70, 2, 30, 70, 20, 60, 2};
  TWmfFixture clip(0, 0, 100, 100, 96);
  // Brush 0 and pen 1 come first, so the region is object 2; selecting a region makes it the clip.
  clip.Brush(kRed).Select(0).NullPen().Select(1).Raw(0x06FF, region).Select(2).Rect(0, 0, 100, 100);
  TLoaded a;
  Load(a, clip.Bytes(), "wmf", 100, 100);
  ASSERT_TRUE(a.ok) << a.io.ErrorMessage();
  EXPECT_EQ(PixelColor(a.Buf(), 40, 50), kRed);
  EXPECT_EQ(PixelColor(a.Buf(), 10, 50), kWhite);
  EXPECT_EQ(PixelColor(a.Buf(), 40, 80), kWhite);

  // FillRegion(region, brush) paints the region alone.
  TWmfFixture fill(0, 0, 100, 100, 96);
  // The parameters are the region's index and then the brush's. Neither is selected, so the region
  // colours its own area without clipping anything.
  fill.Brush(kBlue).Raw(0x06FF, region).Rec(0x0228, {1, 0});
  TLoaded b;
  Load(b, fill.Bytes(), "wmf", 100, 100);
  ASSERT_TRUE(b.ok) << b.io.ErrorMessage();
  EXPECT_EQ(PixelColor(b.Buf(), 40, 50), kBlue);
  EXPECT_EQ(PixelColor(b.Buf(), 70, 50), kWhite);
}

TEST(MetafileDraw, SavedStateRestoresTheSelectedBrush) {
  TEmfFixture emf;
  // Brush 2 is selected after the save, so restoring must bring back brush 1. A blue picture would
  // mean that the selection is not part of the saved state.
  emf.Brush(1, kRed).Brush(2, kBlue).NullPen().Select(1).Rec(33, {}).Select(2).Rec(34, {-1}).Rect(0, 0, 1000, 1000);
  TLoaded a;
  Load(a, emf.Bytes(), "emf", 50, 50);
  ASSERT_TRUE(a.ok) << a.io.ErrorMessage();
  EXPECT_EQ(PixelColor(a.Buf(), 25, 25), kRed);
}

TEST(MetafileDraw, EmbeddedBitmapsAreStretchedTopRowFirst) {
  // Pixel rows of the DIB as bytes: bottom row first, 4-byte padded.
  const uint8_t bits[16] = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0,          // blue, green (bottom)
                            0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};   // red, white (top)
  // Packs four bytes into one little-endian field. The last byte is widened to unsigned first,
  // because shifting 0xFF by 24 would not fit a signed int.
  auto word = [&](int i) { return int64_t(bits[i] | bits[i + 1] << 8 | bits[i + 2] << 16 | uint32_t(bits[i + 3]) << 24); };
  // EMR_STRETCHDIBITS: bounds, dest x/y, src x/y/w/h, bmi offset/size, bits
  // offset/size, usage, rop, dest w/h, then the header and the bits.
  TEmfFixture emf;
  // Offsets count from the start of the record: 8 bytes of type and size plus 18 fixed fields make
  // 80 for the header, and 40 more make 120 for the bits. The destination 200..600 covers output
  // pixels 20..60, so each source pixel becomes a 20-pixel square.
  emf.Rec(81, {0, 0, 0, 0, 200, 200, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0x00CC0020, 400, 400,
               40, 2, 2, 0x180001, 0, 16, 0, 0, 0, 0, word(0), word(4), word(8), word(12)});
  TLoaded a;
  Load(a, emf.Bytes(), "emf", 100, 100);
  ASSERT_TRUE(a.ok) << a.io.ErrorMessage();
  // The probes keep 15 pixels from the joins at 40, so smoothing between the stretched pixels
  // cannot affect them. Red at the top left shows that the bottom-up rows were turned over.
  EXPECT_EQ(PixelColor(a.Buf(), 25, 25), kRed);
  EXPECT_EQ(PixelColor(a.Buf(), 55, 25), kWhite);
  EXPECT_EQ(PixelColor(a.Buf(), 25, 55), kBlue);
  EXPECT_EQ(PixelColor(a.Buf(), 55, 55), kGreen);
  EXPECT_EQ(PixelColor(a.Buf(), 10, 10), kWhite);  // outside the picture: background

  // The same bitmap in a WMF StretchDIB record.
  TWmfFixture wmf(0, 0, 100, 100, 96);
  // The same fields as 16-bit words: 32-bit values are split low word first, and sizes and
  // positions come with y before x. One unit is one pixel here, so the destination is again
  // 20..60.
  std::vector<int> p = {0x0020, 0x00CC, 0, 2, 2, 0, 0, 40, 40, 20, 20,
                        40, 0, 2, 0, 2, 0, 1, 24, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 16; i += 2) p.push_back(bits[i] | bits[i + 1] << 8);
  wmf.Raw(0x0F43, p);
  TLoaded w;
  Load(w, wmf.Bytes(), "wmf", 100, 100);
  ASSERT_TRUE(w.ok) << w.io.ErrorMessage();
  EXPECT_EQ(PixelColor(w.Buf(), 25, 25), kRed);
  EXPECT_EQ(PixelColor(w.Buf(), 55, 55), kGreen);
}

// The horizontal extent of non-background pixels.
std::pair<int, int> InkColumns(TPxBitmap& b) {
  // With no ink the result stays at lo = width and hi = -1, which the caller detects as hi not
  // being greater than lo. Partly covered edge pixels count as ink.
  int lo = b.Width(), hi = -1;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (PixelColor(b, x, y) != kWhite) lo = std::min(lo, x), hi = std::max(hi, x);
  return {lo, hi};
}

TEST(MetafileDraw, TextIsAlignedOnItsReferencePoint) {
  // EMR_EXTTEXTOUTW of "HHHH" at x = 500 (50 px), baseline alignment plus
  // left, centre or right.
  auto picture = [](int align) {
    TEmfFixture emf;
    // Font: 100 logical units (10 px) high, Arial.
    std::vector<int64_t> packed = {1, -100, 0, 0, 0, 400, 0, 0};
    // The face name is UTF-16, two characters to a 32-bit field with the first in the low half. It
    // fills 16 fields, so 13 zero fields follow these three.
    packed.push_back(int64_t('A') | int64_t('r') << 16);
    packed.push_back(int64_t('i') | int64_t('a') << 16);
    packed.push_back(int64_t('l'));
    for (int i = 0; i < 13; ++i) packed.push_back(0);
    // 24 is baseline alignment, combined with 0 for left, 6 for centre or 2 for right. Background
    // mode 1 leaves the area behind the letters unpainted.
    emf.Raw(82, packed).Select(1).Rec(22, {align | 24}).Rec(18, {1});
    // The string offset of 76 is the 8-byte record head plus 17 fields of 4 bytes, so the
    // characters start right after the fixed part.
    emf.Rec(84, {0, 0, 0, 0, 1, 0, 0, 500, 500, 4, 76, 0, 0, 0, 0, 0, 0,
                 int64_t('H') | int64_t('H') << 16, int64_t('H') | int64_t('H') << 16});
    return emf.Bytes();
  };
  TLoaded left, centre, right;
  Load(left, picture(0), "emf", 100, 100);
  Load(centre, picture(6), "emf", 100, 100);
  Load(right, picture(2), "emf", 100, 100);
  ASSERT_TRUE(left.ok && centre.ok && right.ok) << left.io.ErrorMessage();
  const auto l = InkColumns(left.Buf()), c = InkColumns(centre.Buf()), r = InkColumns(right.Buf());
  ASSERT_GT(l.second, l.first) << "no text drawn";
  // One pixel of slack on each side of x = 50 allows for edge smoothing. The widths are compared
  // as well, so a text cut off at one side would not pass.
  EXPECT_GE(l.first, 49);
  EXPECT_LE(r.second, 51);
  EXPECT_LT(c.first, 50);
  EXPECT_GT(c.second, 50);
  EXPECT_NEAR(l.second - l.first, r.second - r.first, 2);
}

TEST(MetafileDraw, AbsurdFontsDoNotStopLaterDrawing) {
  // Found by fuzzing: text in a font millions of pixels high made FreeType
  // fail, and a failed Cairo context draws nothing more; the most negative
  // escapement overflowed when negated (seen under UBSan).
  struct Case {
    const char* name;
    int64_t height, escapement;
  } cases[] = {{"height of millions of pixels", -4194346, 0}, {"most negative escapement", -42, INT32_MIN}};
  for (const Case& c : cases) {
    TEmfFixture emf;
    // The text itself is not checked. The rectangle comes last and covers the whole picture, so a
    // red centre proves that drawing went on after the text.
    emf.Raw(82, {1, c.height, 0, c.escapement, 0, 400, 0, 0, int64_t('A'), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                 0, 0, 0})
        .Select(1)
        .Rec(84, {0, 0, 0, 0, 1, 0, 0, 100, 100, 1, 76, 0, 0, 0, 0, 0, 0, int64_t('H')})
        .Brush(2, kRed)
        .Select(2)
        .NullPen()
        .Rect(0, 0, 1000, 1000);
    TLoaded a;
    Load(a, emf.Bytes(), "emf", 20, 20);
    ASSERT_TRUE(a.ok) << c.name << ": " << a.io.ErrorMessage();
    EXPECT_EQ(PixelColor(a.Buf(), 10, 10), kRed) << c.name;
  }
}

TEST(MetafileDraw, PieFollowsTheArcDirection) {
  // A pie from the right-hand point to the left-hand one: anticlockwise it
  // is the upper half on the output, clockwise the lower.
  auto pie = [](int direction) {
    TEmfFixture emf;
    // The arc runs from the point (1000,500) to (0,500), both at mid height, so the direction
    // alone decides which half is filled.
    emf.Brush(1, kRed).Select(1).NullPen().Rec(57, {direction}).Rec(47, {0, 0, 1000, 1000, 1000, 500, 0, 500});
    return emf.Bytes();
  };
  TLoaded ccw, cw;
  Load(ccw, pie(1), "emf", 100, 100);
  Load(cw, pie(2), "emf", 100, 100);
  ASSERT_TRUE(ccw.ok && cw.ok);
  EXPECT_EQ(PixelColor(ccw.Buf(), 50, 20), kRed);
  EXPECT_EQ(PixelColor(ccw.Buf(), 50, 80), kWhite);
  EXPECT_EQ(PixelColor(cw.Buf(), 50, 20), kWhite);
  EXPECT_EQ(PixelColor(cw.Buf(), 50, 80), kRed);
}

TEST(MetafileLoad, MalformedFilesAbortWithAMessage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* ext;
  };
  std::vector<Case> cases;
  cases.push_back({"not a metafile", {'h', 'e', 'l', 'l', 'o'}, "wmf"});
  cases.push_back({"empty file", {}, "emf"});
  {
    TWmfFixture w(0, 0, 100, 100, 96);
    // The record claims 1000 words, far more than the file holds.
    cases.push_back({"WMF record size past the end", w.Sized(1000, 0x041B).Bytes(false), "wmf"});
  }
  {
    TWmfFixture w(0, 0, 100, 100, 96);
    // A reader that steps on by the record size would never move past a size of 0, so this must
    // end as an error and not as an endless loop.
    cases.push_back({"WMF zero-size record", w.Sized(0, 0x041B).Bytes(), "wmf"});
  }
  {
    TWmfFixture w(0, 0, 100, 100, 96, 2);
    // The table is declared with two slots, so index 7 lies outside it.
    cases.push_back({"WMF object index out of range", w.Select(7).Bytes(), "wmf"});
  }
  {
    TWmfFixture w(0, 0, 100, 100, 96);
    cases.push_back({"WMF polygon counting more points than it holds", w.Rec(0x0324, {5000, 1, 1}).Bytes(), "wmf"});
  }
  {
    TWmfFixture w(0, 0, 100, 100, 96);
    cases.push_back({"WMF rectangle short of its parameters", w.Rec(0x041B, {10}).Bytes(), "wmf"});
  }
  {
    TWmfFixture w(0, 0, 0, 100, 96);
    cases.push_back({"WMF with no width", w.Bytes(), "wmf"});
  }
  {
    std::vector<uint8_t> b = TWmfFixture(0, 0, 100, 100, 96).Bytes();
    // A placeable header of 22 bytes and a standard header of 18 make 40, so 30 bytes end inside
    // the second one.
    b.resize(30);
    cases.push_back({"WMF cut inside its header", b, "wmf"});
  }
  {
    TEmfFixture e;
    std::vector<uint8_t> b = e.Bytes(false);
    // Appended by hand after the fixture's own records, so that the size field can hold 0.
    b.insert(b.end(), {43, 0, 0, 0, 0, 0, 0, 0});  // size 0
    cases.push_back({"EMF zero-size record", b, "emf"});
  }
  {
    TEmfFixture e;
    std::vector<uint8_t> b = e.Rect(0, 0, 10, 10).Bytes(false);
    // The last record still states its full size, but its final four bytes are gone.
    b.resize(b.size() - 4);
    cases.push_back({"EMF truncated record", b, "emf"});
  }
  {
    TEmfFixture e;
    // At 8 bytes a point, this count overflows 32-bit arithmetic, so the check against the record
    // size has to withstand that.
    cases.push_back({"EMF polyline counting absurdly many points", e.Rec(4, {0, 0, 0, 0, 0x7FFFFFFF, 1, 1}).Bytes(), "emf"});
  }
  {
    TEmfFixture e;
    // The total says one point while the single polygon claims five.
    cases.push_back({"EMF polypolygon counts not adding up", e.Rec(8, {0, 0, 0, 0, 1, 1, 5, 0, 0}).Bytes(), "emf"});
  }
  {
    TEmfFixture e(100, 4);
    cases.push_back({"EMF object index out of range", e.Select(9).Bytes(), "emf"});
  }
  {
    TEmfFixture e(100, 4);
    cases.push_back({"EMF pen created past the table", e.Rec(38, {70000, 0, 1, 0, 0}).Bytes(), "emf"});
  }
  {
    TEmfFixture e;
    // The text offset of 76 is also where this record ends, so not one of the claimed characters
    // is there.
    cases.push_back({"EMF text counting more characters than it holds",
                     e.Rec(84, {0, 0, 0, 0, 1, 0, 0, 10, 10, 100000, 76, 0, 0, 0, 0, 0, 0}).Bytes(), "emf"});
  }
  {
    TEmfFixture e;
    // The byte sizes fit one rectangle; the count of 99 is the only field that disagrees.
    cases.push_back({"EMF clip region counting more rectangles than it holds",
                     e.Rec(75, {48, 5, 32, 1, 99, 16, 0, 0, 1, 1, 0, 0, 1, 1}).Bytes(), "emf"});
  }
  for (const Case& c : cases) {
    TLoaded a;
    Load(a, c.bytes, c.ext, 50, 50);
    EXPECT_FALSE(a.ok) << c.name;
    // The wording is left open; what matters is that the failure is reported with some reason.
    EXPECT_FALSE(a.io.ErrorMessage().empty()) << c.name;
  }
}

TEST(MetafileLoad, UnknownAndCommentRecordsAreSkipped) {
  TEmfFixture e;
  // Both records stand before the drawing, so the rectangle appears only if each is stepped over
  // by its exact size.
  e.Rec(70, {8, 0x2B464D45, 1}).Rec(250, {1, 2, 3}).Brush(1, kRed).Select(1).NullPen().Rect(0, 0, 1000, 1000);
  TLoaded a;
  Load(a, e.Bytes(), "emf", 20, 20);
  ASSERT_TRUE(a.ok) << a.io.ErrorMessage();
  EXPECT_EQ(PixelColor(a.Buf(), 10, 10), kRed);
}

TEST(MetafileLoad, WithoutARendererTheLoadFailsPlainly) {
  IMetafileRenderer* installed = MetafileRenderer();
  InstallMetafileRenderer(nullptr);
  TLoaded a;
  Load(a, TWmfFixture(0, 0, 100, 100, 96).Bytes(), "wmf");
  // Put back before any expectation is checked, because the renderer is global and later tests
  // need it.
  InstallMetafileRenderer(installed);
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.io.ErrorMessage().find("renderer"), std::string::npos);
}

TEST(MetafileLoad, ByNameAndByNumberReachTheRenderer) {
  ScratchDir dir;
  TWmfFixture wmf(0, 0, 96, 48, 96);
  wmf.Brush(kRed).Select(0).NullPen().Select(1).Rect(0, 0, 96, 48);
  WriteFixture(dir / "drawing.WMF", wmf.Bytes());
  TImageIO io;
  // The upper-case extension also checks that the lookup by name ignores case.
  io.LoadImageFile((dir / "drawing.WMF").string());
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  EXPECT_EQ(io.Params().FileFormat, ffWmf);
  // 96 units at 96 to the inch are one inch, so the width equals the screen resolution.
  EXPECT_EQ(io.Buffer()->Width(), 96 * DefaultResolution() / 96);
  EXPECT_TRUE(io.Buffer()->HasAlphaPlane());  // loads by name keep transparency
  TImageIO byNumber;
  // Asks for EMF although the file holds a WMF, using a fresh TImageIO so that nothing carries
  // over from the first load.
  byNumber.LoadImageFileAs((dir / "drawing.WMF").string(), ffEmf);
  EXPECT_FALSE(byNumber.Aborted()) << byNumber.ErrorMessage();
  EXPECT_EQ(byNumber.Params().FileFormat, ffWmf);  // the content decides
}

}  // namespace
