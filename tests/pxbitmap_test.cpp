#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include "core/platformbitmap.h"
#include "core/pxbitmap.h"
#include "core/pxerror.h"
#include "core/pxmask.h"
#include "core/sysmemory.h"
#include "core/tempstore.h"

namespace fs = std::filesystem;

namespace {

// Fills a px24bgr buffer so that every pixel encodes its own position.
void PaintPositions(TPxBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.RowPointer(y);
    for (int x = 0; x < b.Width(); ++x) {
      row[3 * x] = static_cast<uint8_t>(x);
      row[3 * x + 1] = static_cast<uint8_t>(y);
      row[3 * x + 2] = 7;
    }
  }
  b.FlushRows();
}

TColorRec PixelAt(TPxBitmap& b, int x, int y) {
  TColorRec c;
  std::memcpy(&c, b.RowPointer(y) + 3 * x, 3);
  return c;
}

}  // namespace

TEST(RowBytes, PadsToFourBytes) {
  struct Case { int w, bits, expected; } cases[] = {
      {1, 1, 4}, {33, 1, 8}, {32, 1, 4}, {3, 24, 12}, {4, 24, 12}, {5, 8, 8}, {3, 16, 8}, {0, 24, 0}};
  for (auto c : cases) EXPECT_EQ(RowBytes(c.w, c.bits), c.expected) << c.w << "x" << c.bits;
}

TEST(PxBitmap, NewBufferDefaults) {
  TPxBitmap b;
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.PixelFormat(), pxNone);
  EXPECT_EQ(b.Location(), pxTempFile);
  EXPECT_EQ(b.BilevelMethod, 1);
  EXPECT_EQ(b.RowAccess, pxRowReadWrite);
}

TEST(PxBitmap, InMemoryRowsAreBottomUp) {
  TPxBitmap b;
  b.AllocateImage(5, 4, px24bgr);
  ASSERT_EQ(b.Location(), pxInMemory);
  uint8_t* r0 = b.RowPointer(0);
  uint8_t* r3 = b.RowPointer(3);
  EXPECT_EQ(r0 - r3, 3 * b.RowLength());  // row 0 is the last slice of the block
}

TEST(PxBitmap, NonPositiveSizeAllocatesNothing) {
  TPxBitmap b;
  b.AllocateImage(0, 10, px24bgr);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 10);
  EXPECT_FALSE(b.HasPixels());
  EXPECT_EQ(b.RowPointer(0), nullptr);
}

TEST(PxBitmap, ThresholdBoundaryChoosesStorage) {
  // 4 x 4 px24bgr is 48 bytes.
  struct Case { int64_t threshold; TPxLocation start, expected; } cases[] = {
      {48, pxTempFile, pxTempFile},  // equal keeps the kind: a new buffer goes to the file
      {49, pxTempFile, pxInMemory},
      {48, pxInMemory, pxInMemory},
      {47, pxInMemory, pxTempFile},
  };
  for (auto c : cases) {
    TPxBitmap b;
    b.MemoryThreshold = c.threshold;
    b.SetLocation(c.start);
    b.AllocateImage(4, 4, px24bgr);
    EXPECT_EQ(b.Location(), c.expected) << c.threshold;
  }
}

TEST(PxBitmap, TempFileWindowWritesBackOrDrops) {
  TPxBitmap b;
  b.MemoryThreshold = 0;
  b.AllocateImage(10, 3, px8grey);
  ASSERT_EQ(b.Location(), pxTempFile);
  b.FillAll(0);
  // Written and not released: the next RowPointer writes it back.
  b.RowPointer(1)[4] = 99;
  EXPECT_EQ(b.RowPointer(2)[4], 0);
  EXPECT_EQ(b.RowPointer(1)[4], 99);
  // Read-only access: the change is lost.
  b.RowAccess = pxRowRead;
  b.RowPointer(0)[4] = 55;
  b.RowPointer(2);
  b.RowAccess = pxRowReadWrite;
  EXPECT_EQ(b.RowPointer(0)[4], 0);
  // Extra windows live beside the current one.
  uint8_t* a = b.RowPointer(0);
  uint8_t* c = b.ExtraRowPointer(2);
  a[0] = 1;
  c[0] = 2;
  b.FlushRows();
  EXPECT_EQ(b.RowPointer(0)[0], 1);
  EXPECT_EQ(b.RowPointer(2)[0], 2);
}

// A row written through RowPointer and not yet released is part of the
// picture: operations that read the whole buffer must write it back first,
// not drop it by switching the buffer to read-only access.
TEST(PxBitmap, UnreleasedRowWindowSurvivesWholeBufferOperations) {
  const struct {
    const char* name;
    std::function<uint8_t(TPxBitmap&)> op;  // answers the byte at row 2, column 1 afterwards
  } cases[] = {
      {"ChangeWidth", [](TPxBitmap& b) { b.ChangeWidth(6); return b.RowPointer(2)[1]; }},
      {"ChangeHeight", [](TPxBitmap& b) { b.ChangeHeight(4); return b.RowPointer(2)[1]; }},
      {"ChangeLocation", [](TPxBitmap& b) { b.ChangeLocation(pxInMemory); return b.RowPointer(2)[1]; }},
      {"CopyFrom into memory", [](TPxBitmap& b) {
         TPxBitmap copy;
         copy.MemoryThreshold = std::numeric_limits<int64_t>::max();
         copy.SetLocation(pxInMemory);
         copy.CopyFrom(b);
         return copy.RowPointer(2)[1];
       }},
      {"MaskFromAlpha", [](TPxBitmap& b) {
         TPxMask mask;
         MaskFromAlpha(b, mask);
         return mask.MaskRow(2)[1];
       }},
  };
  for (const auto& c : cases) {
    TPxBitmap b;
    b.MemoryThreshold = 0;
    b.AllocateImage(5, 3, px8grey);
    ASSERT_EQ(b.Location(), pxTempFile);
    b.FillAll(10);
    b.RowPointer(2)[1] = 99;  // still in the window
    EXPECT_EQ(c.op(b), 99) << c.name;
  }
}

// Widths whose padded row does not fit the int32 row length are refused as
// out of memory; RowBytes would otherwise wrap to a short row (4 bytes for
// 1431655766 pixels of 24 bits) that every row loop overruns. The picture
// the buffer had stays.
TEST(PxBitmap, RowsTooLongForARowLengthAreRefused) {
  const struct {
    int32_t width;
    TPixelFormat format;
  } cases[] = {{1431655766, px24bgr}, {INT32_MAX, px32f}, {1073741824, px16grey}, {INT32_MAX, px8grey}};
  for (const auto& c : cases) {
    TPxBitmap b;
    b.AllocateImage(3, 2, c.format);
    b.FillAll(1);
    const std::vector<uint8_t> before(b.RowPointer(1), b.RowPointer(1) + b.RowLength());
    EXPECT_THROW(b.AllocateImage(c.width, 1, c.format), std::bad_alloc) << c.width;
    EXPECT_THROW(b.ChangeWidth(c.width), std::bad_alloc) << c.width;
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.RowLength(), RowBytes(3, BitsPerPixel(c.format)));
    EXPECT_EQ(std::vector<uint8_t>(b.RowPointer(1), b.RowPointer(1) + RowBytes(3, BitsPerPixel(c.format))), before);
  }
  // The widest row that fits is still a valid size.
  EXPECT_EQ(RowBytes(INT32_MAX, 1), 268435456);
}

TEST(PxBitmap, StoragesHoldTheSamePicture) {
  // A picture copied into each storage kind and back reads the same.
  TPxBitmap ref;
  ref.AllocateImage(37, 11, px24bgr);
  PaintPositions(ref);
  for (TPxLocation loc : {pxInMemory, pxTempFile, pxTBitmap}) {
    TPxBitmap b;
    b.CopyFrom(ref);
    b.ChangeLocation(loc);
    EXPECT_EQ(b.Location(), loc);
    b.ChangeWidth(40);
    b.ChangeHeight(9);
    EXPECT_EQ(b.Width(), 40);
    for (int y : {0, 5, 8})
      for (int x : {0, 20, 36}) EXPECT_EQ(PixelAt(b, x, y), PixelAt(ref, x, y)) << loc << " " << x << "," << y;
    TPxBitmap back;
    back.MemoryThreshold = 0;  // file-to-file and file-to-memory copies too
    back.CopyFrom(b);
    EXPECT_EQ(PixelAt(back, 36, 8), PixelAt(ref, 36, 8));
  }
}

TEST(PxBitmap, FillAllReportsFull) {
  TPxBitmap b;
  b.AllocateImage(3, 3, px8grey);
  EXPECT_TRUE(b.FillAll(255));
  EXPECT_TRUE(b.IsFull);
  EXPECT_FALSE(b.FillAll(254));
  EXPECT_FALSE(b.IsFull);
  b.AllocateImage(9, 2, px1bit);
  EXPECT_TRUE(b.FillAll(3));
  EXPECT_EQ(b.RowPointer(1)[1], 0xFF);
  b.AllocateImage(2, 2, px24bgr);
  EXPECT_TRUE(b.FillAll(0xFFFFFF));
  EXPECT_FALSE(b.FillAll(0x0000FF));
  EXPECT_EQ(PixelAt(b, 1, 1), (TColorRec{0, 0, 255}));  // 0x00BBGGRR: red
}

TEST(PxBitmap, ResizeCanvasPlacements) {
  // Grow 4x2 to 7x5 centred: borders 1 left / 2 right, 1 top / 2 bottom.
  TPxBitmap b;
  b.AllocateImage(4, 2, px8grey);
  b.FillAll(200);
  b.AlphaPlane()->FillAll(100);
  b.ResizeCanvas(7, 5, 9, 0, 1, 1);
  ASSERT_EQ(b.Width(), 7);
  ASSERT_EQ(b.Height(), 5);
  std::string picture;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) picture += b.RowPointer(y)[x] == 200 ? '#' : '.';
    picture += '/';
  }
  EXPECT_EQ(picture, "......./.####../.####../......./......./");
  EXPECT_EQ(b.AlphaAt(0, 0), 0);
  EXPECT_EQ(b.AlphaAt(1, 1), 100);

  // Shrink 6x1 to 2x1: left, centre and right keep different columns.
  struct Case { int place; uint8_t first; } cases[] = {{0, 0}, {1, 2}, {2, 4}};
  for (auto c : cases) {
    TPxBitmap s;
    s.AllocateImage(6, 1, px8grey);
    for (int x = 0; x < 6; ++x) s.RowPointer(0)[x] = static_cast<uint8_t>(x);
    s.ResizeCanvas(2, 1, 0, 0, c.place, 0);
    EXPECT_EQ(s.RowPointer(0)[0], c.first) << c.place;
    EXPECT_EQ(s.RowPointer(0)[1], c.first + 1) << c.place;
  }

  // Grow right-placed in temporary-file storage.
  TPxBitmap t;
  t.MemoryThreshold = 0;
  t.AllocateImage(2, 1, px24bgr);
  ASSERT_EQ(t.Location(), pxTempFile);
  t.FillAll(0x010203);
  t.ResizeCanvas(5, 1, 0xFFFFFF, 255, 2, 0);
  EXPECT_EQ(PixelAt(t, 0, 0), (TColorRec{255, 255, 255}));
  EXPECT_EQ(PixelAt(t, 2, 0), (TColorRec{255, 255, 255}));
  EXPECT_EQ(PixelAt(t, 3, 0), (TColorRec{1, 2, 3}));
  EXPECT_EQ(PixelAt(t, 4, 0), (TColorRec{1, 2, 3}));
}

TEST(PxBitmap, CopyRectClipsAndConverts) {
  TPxBitmap src;
  src.AllocateImage(16, 2, px1bit);
  src.FillAll(0);
  src.RowPointer(0)[0] = 0xA0;  // pixels 0 and 2 white
  TPxBitmap rgb;
  rgb.AllocateImage(4, 1, px24bgr);
  rgb.FillAll(0x00FF00);
  // Destination x -1 shifts the source start to 1.
  src.CopyRectTo(rgb, 0, 0, -1, 0, 10, 1);
  EXPECT_EQ(PixelAt(rgb, 0, 0), (TColorRec{0, 0, 0}));  // source pixel 1
  EXPECT_EQ(PixelAt(rgb, 1, 0), (TColorRec{255, 255, 255}));  // source pixel 2
  TPxBitmap grey;
  grey.AllocateImage(4, 1, px8grey);
  grey.FillAll(5);
  rgb.CopyRectTo(grey, 0, 0, 0, 0, 4, 1);  // unsupported pair: nothing happens
  EXPECT_EQ(grey.RowPointer(0)[0], 5);
  TPxBitmap bits;
  bits.AllocateImage(8, 1, px1bit);
  bits.FillAll(0);
  src.CopyRectTo(bits, 2, 0, 5, 0, 3, 1);
  EXPECT_EQ(bits.RowPointer(0)[0], 0x04);  // pixel 2 landed on pixel 5
}

TEST(PxBitmap, MoveAreaFillsTheSource) {
  TPxBitmap b;
  b.AllocateImage(4, 1, px8grey);
  for (int x = 0; x < 4; ++x) b.RowPointer(0)[x] = static_cast<uint8_t>(10 + x);
  b.MoveArea(0, 0, 1, 0, 1, 0, 0);
  EXPECT_EQ((std::vector<int>{b.RowPointer(0)[0], b.RowPointer(0)[1], b.RowPointer(0)[2], b.RowPointer(0)[3]}),
            (std::vector<int>{0, 10, 11, 13}));
}

TEST(PxBitmap, AlphaPlaneAndMasks) {
  TPxBitmap b;
  b.AllocateImage(10, 4, px24bgr);
  EXPECT_FALSE(b.HasAlphaPlane());
  EXPECT_EQ(b.AlphaAt(3, 3), 255);  // created on demand, opaque
  EXPECT_TRUE(b.HasAlphaPlane());
  EXPECT_EQ(b.AlphaPlane()->AlphaPlane(), nullptr);

  TPxMask m;
  m.AllocateMask(10, 4, 8);
  m.FillMask(255);
  EXPECT_TRUE(m.IsFull);
  m.SetMaskPixel(2, 1, 7);
  EXPECT_FALSE(m.IsFull);
  EXPECT_EQ(m.BoxLeft, 2);
  EXPECT_EQ(m.GetMaskPixel(20, 1), 0);
  b.AlphaPlane()->AlphaFromMask(&m);
  EXPECT_EQ(b.AlphaAt(2, 1), 7);
  EXPECT_EQ(b.AlphaAt(3, 1), 255);

  TPxMask back;
  MaskFromAlpha(*b.AlphaPlane(), back);
  EXPECT_EQ(back.Bits, 8);
  EXPECT_EQ(back.GetMaskPixel(2, 1), 7);

  TPxMask bits;
  bits.AllocateMask(10, 4, 1);
  bits.SetMaskPixel(9, 3, 1);
  b.AlphaPlane()->AlphaFromMask(&bits);
  EXPECT_EQ(b.AlphaPlane()->PixelFormat(), px1bit);
  EXPECT_EQ(b.AlphaAt(9, 3), 255);
  EXPECT_EQ(b.AlphaAt(8, 3), 0);
  b.DropAlphaPlane();
  EXPECT_FALSE(b.HasAlphaPlane());
}

TEST(PxBitmap, PlatformBitmapStorage) {
  TPxPlatformBitmap pb(5, 3, 24);
  pb.ScanLine(2)[0] = 42;
  TPxBitmap b;
  b.WrapPlatformBitmap(&pb, true);
  EXPECT_EQ(b.Location(), pxTBitmap);
  EXPECT_EQ(b.PixelFormat(), px24bgr);
  EXPECT_EQ(b.RowPointer(2)[0], 42);
  // The wrapped bitmap changing size is noticed on the next query.
  pb.Resize(8, 3);
  EXPECT_EQ(b.Width(), 8);
  EXPECT_EQ(b.RowPointer(2)[0], 42);

  TPxBitmap owned;
  owned.ChangeLocation(pxTBitmap);
  EXPECT_THROW(owned.AllocateImage(2, 2, px32f), EPxError);
  owned.AllocateImage(2, 2, px16grey);
  EXPECT_EQ(owned.PixelFormat(), px8grey);

  TPxPlatformBitmap pal(4, 1, 8);
  pal.Palette[1] = TColorRec{1, 2, 3};
  pal.PaletteCount = 256;
  pal.ScanLine(0)[2] = 1;
  TPxBitmap fromPal;
  fromPal.CopyFrom(pal);
  EXPECT_EQ(fromPal.PixelFormat(), px8pal);
  EXPECT_EQ(fromPal.Palette()[fromPal.RowPointer(0)[2]], (TColorRec{1, 2, 3}));
}

TEST(PxBitmap, ReleaseKeepsFormat) {
  TPxBitmap b;
  b.AllocateImage(4, 4, px8pal);
  EXPECT_EQ(b.PaletteSize(), 256);
  b.ReleasePixels();
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.RowLength(), 0);
  EXPECT_EQ(b.PixelFormat(), px8pal);
  EXPECT_EQ(b.PaletteSize(), 0);
}

TEST(TempFiles, NothingLeftBehind) {
  fs::path dir = fs::temp_directory_path() / "pxm_tempfiles_test" / "nested";
  fs::remove_all(dir.parent_path());
  SetPxTempFolder(dir.string());
  {
    TPxBitmap a, b;
    a.MemoryThreshold = b.MemoryThreshold = 0;
    a.AllocateImage(100, 50, px24bgr);
    a.FillAll(0x123456);
    b.CopyFrom(a);
    ASSERT_EQ(b.Location(), pxTempFile);
    EXPECT_EQ(PixelAt(b, 99, 49), ColorToRec(0x123456));
    EXPECT_TRUE(fs::is_directory(dir));  // the folder is created on demand
  }
  SetPxTempFolder("");
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir.parent_path());
  EXPECT_THROW(ForceDirectories(""), EPxError);
}

TEST(MemoryThreshold, AutomaticIsHalfOfAvailable) {
  ASSERT_EQ(PxMemoryThresholdSetting(), -1);
  int64_t avail = AvailablePhysicalMemory();
  ASSERT_GT(avail, 0);
  int64_t t = EffectiveMemoryThreshold();
  EXPECT_GT(t, avail / 4);  // available memory moves a little between the calls
  EXPECT_LT(t, avail);
  SetPxMemoryThreshold(1234);
  EXPECT_EQ(TPxBitmap().MemoryThreshold, 1234);
  SetPxMemoryThreshold(-1);
}
