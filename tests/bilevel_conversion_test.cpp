// A bilevel scan converted to TIFF G4 goes from reader to writer as 1 bit
// per pixel: the engine's image-memory accounting never holds an 8- or
// 24-bit picture of it, and the pixels come out exact.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/batchstate.h"
#include "app/convertfile.h"
#include "app/convsettings.h"
#include "app/imageengine.h"
#include "core/imageio.h"
#include "core/pxbitmap.h"
#include "core/sysmemory.h"
#include "scratchdir.h"

namespace {

// A page of 300 dpi "text": short dark runs on white lines, different on
// every line.
void FillPage(TPxBitmap& b, int w, int h) {
  b.SetLocation(pxInMemory);
  b.AllocateImage(w, h, px1bit);
  const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.RowPointer(y);
    std::memset(row, 0xFF, rowBytes);
    if ((y / 40) % 2 == 0) continue;  // white between lines of text
    for (int x = 0; x < w; ++x) {
      const uint32_t v = static_cast<uint32_t>(x / 3) * 2654435761u ^ static_cast<uint32_t>(y / 2) * 40503u;
      if ((v >> 13) % 5 == 0) row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
  }
}

TEST(BilevelConversion, G4ScanToG4KeepsOneBitPerPixel) {
  ScratchDir dir;
  const int w = 5100, h = 6600;
  const auto source = dir / "scan.tif";
  {
    TPxBitmap page;
    FillPage(page, w, h);
    TImageIO io;
    io.AttachBuffer(&page);
    io.Params().SampleBits = 1;
    io.Params().SampleCount = 1;
    io.Params().TiffCompression = 4;
    io.SaveImageFile(source.string());
    ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  }
  std::unique_ptr<IImageEngine> engine = MakeImageEngine();
  BatchRunState state;
  state.DestinationFolder = dir.path();
  state.OutputFormatIndex = 14;  // TIF
  state.OverwriteExisting = true;
  ConversionSettings settings;
  settings.TiffCompress = 3;  // Group 4
  const auto output = dir / "out.tif";
  ResetImageMemoryPeak();
  const int64_t before = ImageMemoryInUse();
  const EntryResult r = ConvertFile(*engine, source, output, state, settings);
  const int64_t peak = ImageMemoryPeak() - before;
  ASSERT_EQ(r.outcome, TEntryOutcome::Converted) << r.reason;

  const int64_t oneBit = int64_t{(w + 7) / 8} * h;
  EXPECT_GE(peak, oneBit);        // the picture was held, as 1 bit per pixel
  EXPECT_LT(peak, int64_t{w} * h);  // and never as 8 (or 24) bits per pixel

  TPxBitmap back, page;
  TImageIO io;
  io.AttachBuffer(&back);
  io.LoadImageFile(r.output.string());
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  EXPECT_EQ(io.Params().TiffCompression, 4);
  ASSERT_EQ(back.PixelFormat(), px1bit);
  ASSERT_EQ(back.Width(), w);
  ASSERT_EQ(back.Height(), h);
  FillPage(page, w, h);
  const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
  std::vector<uint8_t> a(static_cast<size_t>(back.RowLength())), b(static_cast<size_t>(page.RowLength()));
  for (int y = 0; y < h; ++y) {
    back.ReadRow(y, a.data());
    page.ReadRow(y, b.data());
    // Bits past the width are padding; the last byte is compared whole
    // only where the width fills it.
    const uint8_t tailMask = static_cast<uint8_t>(0xFF << ((8 - w % 8) % 8));
    ASSERT_EQ(std::memcmp(a.data(), b.data(), rowBytes - 1), 0) << "row " << y;
    ASSERT_EQ(a[rowBytes - 1] & tailMask, b[rowBytes - 1] & tailMask) << "row " << y;
  }
}

}  // namespace
