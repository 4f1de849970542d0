// The work of the metafile players grows in proportion to their input:
// crafted files of N and 4N records are drawn and the players' own
// counters compared (object-table probes, clip rectangles, records played,
// drawings done). Leaving out what is hidden must not change a pixel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/platformsources.h"
#include "metafilefixtures.h"
#include "platform/metafile/metafilerenderer.h"
#include "platform/metafile/mfwork.h"

namespace {

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kGreen = 0x00FF00, kBlack = 0;

// A picture drawn through our renderer with its pixels (0x00BBGGRR) and
// what the drawing cost.
struct TDrawn {
  std::unique_ptr<IMetafilePicture> picture;
  bool ok = false;
  std::string error;
  int width = 0, height = 0, bands = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  const TMetafileWork& Work() const { return *MetafileWork(*picture); }
};

TDrawn Draw(const std::vector<uint8_t>& bytes, int width, int height, bool drawHidden = false) {
  TDrawn d;
  d.width = width;
  d.height = height;
  TMetafileRenderer renderer;
  d.picture = renderer.Open(bytes.data(), bytes.size(), d.error);
  if (!d.picture) return d;
  SetMetafileDrawHidden(*d.picture, drawHidden);
  d.pixels.assign(static_cast<size_t>(width) * height, 0);
  d.ok = d.picture->Draw(width, height, kWhite,
                         [&](int32_t first, int32_t rows, const uint8_t* bgrx, size_t stride) {
                           ++d.bands;
                           for (int32_t y = 0; y < rows; ++y)
                             for (int32_t x = 0; x < width; ++x) {
                               const uint8_t* p = bgrx + stride * y + 4 * x;
                               d.pixels[static_cast<size_t>(first + y) * width + x] =
                                   p[2] | (p[1] << 8) | (uint32_t{p[0]} << 16);
                             }
                           return true;
                         },
                         d.error);
  return d;
}

// ---- the WMF object table ----

constexpr int kDeleteObject = 0x01F0;

TEST(MetafileWork, WmfObjectsTakeTheLowestFreeIndex) {
  struct Case {
    const char* name;
    uint16_t table;
    std::function<void(TWmfFixture&)> records;
    uint32_t expected;  // the colour of the picture's centre
  } cases[] = {
      {"freed indexes are reused lowest first", 8,
       [](TWmfFixture& w) {
         // red 0, green 1, blue 2; free 1 and 0; white takes 0, black 1.
         w.Brush(kRed).Brush(kGreen).Brush(kBlue).Rec(kDeleteObject, {1}).Rec(kDeleteObject, {0});
         w.Brush(kWhite).Brush(kBlack).Select(1);
       },
       kBlack},
      {"a freed index comes before a new one", 8,
       [](TWmfFixture& w) { w.Brush(kRed).Brush(kGreen).Rec(kDeleteObject, {0}).Brush(kBlue).Select(0); }, kBlue},
      {"a full table refuses the object", 2,
       [](TWmfFixture& w) { w.Brush(kRed).Brush(kGreen).Brush(kBlue).Select(1); }, kGreen},
      {"deleting a free slot twice frees it once", 8,
       [](TWmfFixture& w) {
         w.Brush(kRed).Brush(kGreen).Rec(kDeleteObject, {0}).Rec(kDeleteObject, {0}).Rec(kDeleteObject, {5});
         w.Brush(kBlue).Brush(kBlack).Select(2);  // blue takes 0, black 2
       },
       kBlack},
  };
  for (const Case& c : cases) {
    TWmfFixture wmf(0, 0, 100, 100, 96, c.table);
    c.records(wmf);
    wmf.Rect(-10, -10, 110, 110);
    const TDrawn d = Draw(wmf.Bytes(), 40, 40);
    ASSERT_TRUE(d.ok) << c.name << ": " << d.error;
    EXPECT_EQ(d.At(20, 20), c.expected) << c.name;
  }
}

// n brushes created into a table of n, then each deleted and created
// again: a table searched slot by slot probes n * n times.
std::vector<uint8_t> ObjectChurn(int n) {
  TWmfFixture wmf(0, 0, 100, 100, 96, static_cast<uint16_t>(n));
  for (int i = 0; i < n; ++i) wmf.Brush(i == n - 1 ? kBlue : kRed);
  for (int i = 0; i < n - 1; ++i) wmf.Rec(kDeleteObject, {i}).Brush(kGreen);
  wmf.Select(n - 1).Rect(-10, -10, 110, 110);
  return wmf.Bytes();
}

TEST(MetafileWork, ObjectTableWorkGrowsWithTheRecords) {
  const int n = 2000;
  const TDrawn small = Draw(ObjectChurn(n), 32, 32), large = Draw(ObjectChurn(4 * n), 32, 32);
  ASSERT_TRUE(small.ok && large.ok) << small.error << large.error;
  EXPECT_EQ(large.At(16, 16), kBlue);
  const TMetafileWork &s = small.Work(), &l = large.Work();
  // A probe or two per record and pass, whatever the table's size.
  EXPECT_LE(s.tableProbes, 3 * s.records);
  EXPECT_LE(l.tableProbes, 3 * l.records);
  EXPECT_LE(l.tableProbes, 4.2 * s.tableProbes);
  EXPECT_GE(l.records, 4 * s.records - 20);
}

TEST(MetafileWork, TheDeclaredTableSizeCostsNothing) {
  // 65535 slots declared, two objects made, drawn in several bands.
  TWmfFixture wmf(0, 0, 100, 100, 96, 65535);
  wmf.Brush(kRed).Select(0).NullPen().Select(1).Rect(0, 0, 100, 100);
  const TDrawn d = Draw(wmf.Bytes(), 8192, 1200);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_GE(d.bands, 2);
  EXPECT_EQ(d.At(4000, 600), kRed);
  EXPECT_LE(d.Work().tableProbes, 4 * d.Work().records);
}

// ---- clipping ----

// 16 holes of 100 x 100 units in a 1000-unit EMF, 4 by 4.
struct THole {
  int l, t;
};
THole Hole(int k) { return {50 + (k % 4) * 250, 50 + (k / 4 % 4) * 250}; }

struct TClipCase {
  const char* name;
  // Clip records for n steps, ending with the 16 holes excluded.
  std::function<void(TEmfFixture&, int)> records;
};

std::vector<uint8_t> ClipPicture(const TClipCase& c, int n) {
  TEmfFixture emf;
  emf.Brush(1, kRed).NullPen();
  c.records(emf, n);
  emf.Select(1).Rect(0, 0, 1000, 1000);
  return emf.Bytes();
}

void Exclude(TEmfFixture& e, int k) {
  const THole h = Hole(k);
  e.Rec(29, {h.l, h.t, h.l + 100, h.t + 100});
}

TEST(MetafileWork, ClippingWorkGrowsWithTheRecords) {
  const TClipCase cases[] = {
      {"ExcludeClipRect over and over",
       [](TEmfFixture& e, int n) {
         for (int i = 0; i < n; ++i) Exclude(e, i);
       }},
      {"saved states around a long clip",
       [](TEmfFixture& e, int n) {
         for (int i = 0; i < n; ++i) Exclude(e, i);
         for (int i = 0; i < n; ++i) {
           e.Rec(33, {});
           Exclude(e, i);
           e.Rec(30, {0, 0, 500, 500}).Rec(34, {-1});
         }
       }},
      {"offsets of a long clip",
       [](TEmfFixture& e, int n) {
         for (int i = 0; i < n; ++i) Exclude(e, i);
         for (int i = 0; i < n; ++i) e.Rec(26, {i % 2 ? -50 : 50, 0});
       }},
      {"regions combined and intersected",
       [](TEmfFixture& e, int n) {
         for (int i = 0; i < n; ++i) {
           const THole h = Hole(i);
           // Difference of the hole, then an intersection with everything.
           e.Raw(75, {48, 4, 32, 1, 1, 16, h.l, h.t, h.l + 100, h.t + 100, h.l, h.t, h.l + 100, h.t + 100});
           e.Rec(30, {-10, -10, 1010, 1010});
         }
       }},
  };
  const int n = 400;
  for (const TClipCase& c : cases) {
    const TDrawn small = Draw(ClipPicture(c, n), 200, 200), large = Draw(ClipPicture(c, 4 * n), 200, 200);
    ASSERT_TRUE(small.ok && large.ok) << c.name << ": " << small.error << large.error;
    for (int k = 0; k < 16; ++k) {
      const THole h = Hole(k);
      EXPECT_EQ(large.At((h.l + 50) / 5, (h.t + 50) / 5), kWhite) << c.name << " hole " << k;
      EXPECT_EQ(large.At((h.l + 150) / 5, (h.t + 150) / 5), kRed) << c.name << " beside hole " << k;
    }
    const TMetafileWork &s = small.Work(), &l = large.Work();
    // Replaying the clip list on every record would grow 16-fold.
    EXPECT_LE(l.clipBoxes, 4.3 * s.clipBoxes) << c.name;
    EXPECT_GE(l.clipBoxes, 3.5 * s.clipBoxes) << c.name;
    // Each record handles about as many rectangles as the 16 holes make.
    EXPECT_LE(s.clipBoxes, 300 * s.records) << c.name;
  }
}

// n clip paths over the whole picture, each intersected with the clip.
std::vector<uint8_t> ClipPaths(int n) {
  TEmfFixture emf;
  for (int i = 0; i < n; ++i) emf.Rec(59, {}).Rect(i, 0, 1000, 1000).Rec(60, {}).Rec(67, {1});
  emf.Brush(1, kRed).Select(1).Rect(0, 0, 1000, 1000);
  return emf.Bytes();
}

TEST(MetafileWork, CostlyClippingEndsTheDrawingWithAMessage) {
  // One region of 70000 separate pixels (reference device pixels are
  // output pixels at 1000 x 1000).
  const int count = 70000;
  std::vector<int64_t> fields = {32 + 16 * count, 5, 32, 1, count, 16 * count, 0, 0, 1000, 1000};
  for (int i = 0; i < count; ++i) {
    const int x = 2 * (i % 500), y = 2 * (i / 500);
    fields.insert(fields.end(), {x, y, x + 1, y + 1});
  }
  TEmfFixture region;
  region.Raw(75, fields).Brush(1, kRed).Select(1).Rect(0, 0, 1000, 1000);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;  // none: drawn
  } cases[] = {
      {"a region of too many rectangles", region.Bytes(), "clipping region"},
      {"clip paths covering the picture 70 times", ClipPaths(70), "clip paths"},
      {"clip paths covering the picture 30 times", ClipPaths(30), nullptr},
  };
  for (const Case& c : cases) {
    const TDrawn d = Draw(c.bytes, 1000, 1000);
    if (!c.message) {
      ASSERT_TRUE(d.ok) << c.name << ": " << d.error;
      EXPECT_EQ(d.At(10, 500), kWhite) << c.name;  // left of the last path
      EXPECT_EQ(d.At(500, 500), kRed) << c.name;
      continue;
    }
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_NE(d.error.find(c.message), std::string::npos) << c.name << ": " << d.error;
  }
}

// ---- bands and hidden drawings ----

std::vector<uint8_t> CoveredRectangles(int n) {
  TEmfFixture emf(100, 4);
  emf.Brush(1, kRed).Brush(2, kBlue).NullPen();
  for (int i = 0; i < n; ++i) emf.Select(1 + i % 2).Rect(0, 0, 1000, 1000);
  return emf.Bytes();
}

TEST(MetafileWork, BandsDrawOnlyWhatStaysVisible) {
  // Full-picture rectangles painted over each other, in 4 bands.
  const int n = 100, width = 8192, height = 2048;
  const TDrawn small = Draw(CoveredRectangles(n), width, height),
               large = Draw(CoveredRectangles(4 * n), width, height);
  ASSERT_TRUE(small.ok && large.ok) << small.error << large.error;
  ASSERT_EQ(small.bands, 4);
  for (int y = 0; y < height; y += 97)
    for (int x = 0; x < width; x += 331) ASSERT_EQ(large.At(x, y), kBlue) << x << "," << y;
  const int64_t pixels = int64_t{width} * height;
  for (const TDrawn* d : {&small, &large}) {
    const TMetafileWork& w = d->Work();
    // The last rectangle alone is drawn, once per band.
    EXPECT_EQ(w.draws, d->bands);
    EXPECT_LE(w.drawnPixels, pixels + pixels / 100);
    // A survey and a play per band.
    EXPECT_EQ(w.passes, 1 + d->bands);
  }
  EXPECT_LE(large.Work().records, 4.1 * small.Work().records);
}

TEST(MetafileWork, AShadedTriangleReachingFarOutIsCutToThePicture) {
  // Red at (0,0), green at (1000,0) and a third corner two thousand million
  // units below: over the picture the shading runs from red to green
  // across, and the renderer must not shade the whole triangle to get it.
  TEmfFixture e;
  e.Raw(118, {0, 0, 1000, 1000, 3, 1, 2,                 // bounds, vertices, shapes, mode: triangles
              0, 0, 0xFF00, 0,                           // red
              1000, 0, int64_t{0xFF00} << 16, 0,         // green
              0, 2000000000, 0, 0,                       // black, far below
              0, 1, 2});
  const TDrawn d = Draw(e.Bytes(), 100, 100);
  ASSERT_TRUE(d.ok) << d.error;
  struct Probe {
    int x, y;
    double green;  // the share of green there
  } probes[] = {{50, 50, 0.5}, {10, 90, 0.1}, {90, 10, 0.9}};
  for (const Probe& p : probes) {
    const uint32_t c = d.At(p.x, p.y);
    EXPECT_NEAR(int(c & 0xFF), 255 * (1 - p.green), 6) << p.x << "," << p.y;
    EXPECT_NEAR(int(c >> 8 & 0xFF), 255 * p.green, 6) << p.x << "," << p.y;
  }
  // What reached Cairo: the picture and a margin, not 10^11 pixels.
  EXPECT_LE(d.Work().shadedPixels, 4 * 200 * 200);
}

// Selects a 100-unit Arial as object 3.
TEmfFixture& Arial(TEmfFixture& e) {
  return e
      .Raw(82, {3, -100, 0, 0, 0, 400, 0, 0, int64_t('A') | int64_t('r') << 16, int64_t('i') | int64_t('a') << 16,
                int64_t('l'), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
      .Select(3);
}

TEST(MetafileWork, LeavingOutHiddenDrawingsChangesNoPixel) {
  struct Case {
    const char* name;
    std::function<void(TEmfFixture&)> records;
    bool skips;  // whether anything is hidden
  } cases[] = {
      {"growing rectangles",
       [](TEmfFixture& e) {
         for (int i = 0; i < 20; ++i) e.Select(1 + i % 2).Rect(0, 0, 50 + 50 * i, 40 + 50 * i);
       },
       true},
      {"rectangles in a staircase",
       [](TEmfFixture& e) {
         for (int i = 0; i < 20; ++i) e.Select(1 + i % 2).Rect(0, 0, 1000 - 40 * i, 1000 - 30 * i);
       },
       false},
      {"a later rectangle under a clip hides only inside it",
       [](TEmfFixture& e) { e.Select(1).Rect(0, 0, 1000, 1000).Rec(30, {0, 0, 500, 1000}).Select(2).Rect(0, 0, 1000, 1000); },
       false},
      {"a destination-inverting fill over a covered rectangle",
       [](TEmfFixture& e) {
         e.Select(1).Rect(0, 0, 1000, 1000);
         e.Rec(76, {0, 0, 0, 0, 0, 0, 600, 1000, 0x00550009, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         e.Select(2).Rect(0, 0, 300, 1000);
       },
       false},
      {"a hatched brush over a rectangle",
       [](TEmfFixture& e) {
         e.Select(1).Rect(0, 0, 1000, 1000).Rec(18, {1}).Rec(39, {3, 2, kGreen, 4}).Select(3).Rect(0, 0, 1000, 1000);
       },
       false},
      {"outlines of covered fills",
       [](TEmfFixture& e) {
         e.Rec(38, {3, 0, 40, 0, kGreen}).Select(3).Select(1).Rect(100, 100, 900, 900);
         e.NullPen().Select(2).Rect(120, 120, 880, 880);
       },
       false},
      {"ellipses and a pattern fill under a rectangle",
       [](TEmfFixture& e) {
         e.Select(1).Rec(42, {0, 0, 1000, 1000}).Rec(76, {0, 0, 0, 0, 100, 100, 800, 800, 0x00F00021, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 0, 0, 0});
         e.Select(2).Rect(0, 0, 1000, 700);
       },
       true},
      {"ellipses painted over",
       [](TEmfFixture& e) {
         for (int i = 0; i < 6; ++i) e.Select(1 + i % 2).Rec(42, {-400 + 20 * i, -400, 1400 - 20 * i, 1400});
       },
       true},
      {"text beside and under rectangles",
       [](TEmfFixture& e) {
         // "HH" at the top, then at the bottom under a rectangle that
         // hides it, then at the bottom over it.
         Arial(e);
         auto text = [&e](int x, int y) {
           e.Rec(84, {0, 0, 0, 0, 1, 0, 0, x, y, 2, 76, 0, 0, 0, 0, 0, 0, int64_t('H') | int64_t('H') << 16});
         };
         text(100, 50);
         text(100, 800);
         e.Select(2).Rect(0, 600, 1000, 1000);
         text(500, 800);
       },
       true},
      {"text whose advances run backwards",
       [](TEmfFixture& e) {
         // The first "H" at the left edge, the second 5000 units left of it.
         Arial(e).Rec(84, {0, 0, 0, 0, 1, 0, 0, 10, 100, 2, 76, 0, 0, 0, 0, 0, 80, int64_t('H') | int64_t('H') << 16,
                           -5000, 0});
       },
       false},
      {"a turned world does not hide by rectangles",
       [](TEmfFixture& e) {
         e.Select(1).Rect(0, 0, 1000, 1000);
         e.Float({0.8f, 0.6f, -0.6f, 0.8f, 500, 0}, 35).Select(2).Rect(0, 0, 600, 600);
       },
       false},
  };
  for (const Case& c : cases) {
    TEmfFixture emf(100, 4);
    emf.Brush(1, kRed).Brush(2, kBlue).NullPen();
    c.records(emf);
    const std::vector<uint8_t> bytes = emf.Bytes();
    // 2 bands.
    const TDrawn culled = Draw(bytes, 2048, 2600), everything = Draw(bytes, 2048, 2600, true);
    ASSERT_TRUE(culled.ok && everything.ok) << c.name << ": " << culled.error << everything.error;
    ASSERT_EQ(culled.bands, 2) << c.name;
    size_t differing = 0;
    for (size_t i = 0; i < culled.pixels.size(); ++i) differing += culled.pixels[i] != everything.pixels[i];
    EXPECT_EQ(differing, 0u) << c.name;
    EXPECT_EQ(everything.Work().drawsSkipped, 0) << c.name;
    if (c.skips) {
      EXPECT_GT(culled.Work().drawsSkipped, 0) << c.name;
    }
  }
}

TEST(MetafileWork, CorpusFilesDrawTheSameWithHiddenDrawingsLeftOut) {
  // Each file 3000 pixels wide, in two bands or more.
  const std::filesystem::path corpus = std::filesystem::path(PXM_CORPUS_DIR) / "wmf";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int files = 0;
  int64_t skipped = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".wmf" && ext != ".emf") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const std::unique_ptr<IMetafilePicture> probe = TMetafileRenderer().Open(bytes.data(), bytes.size(), error);
    ASSERT_TRUE(probe) << entry.path() << ": " << error;
    const int width = 3000;
    const int height = static_cast<int>(int64_t{width} * probe->NaturalHeight(96) / probe->NaturalWidth(96));
    const TDrawn culled = Draw(bytes, width, height), everything = Draw(bytes, width, height, true);
    ASSERT_TRUE(culled.ok && everything.ok) << entry.path() << ": " << culled.error << everything.error;
    size_t differing = 0;
    for (size_t i = 0; i < culled.pixels.size(); ++i) differing += culled.pixels[i] != everything.pixels[i];
    EXPECT_EQ(differing, 0u) << entry.path();
    ++files;
    skipped += culled.Work().drawsSkipped;
  }
  EXPECT_GE(files, 10);
  EXPECT_GT(skipped, 0);
}

}  // namespace
