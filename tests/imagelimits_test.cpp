/*
 * Checks the gate between an image header and its buffer: a claim of size, format and data length
 * is either refused with a message or allocated, in memory or in a temporary file. The early tests
 * ask only for the verdict; later ones go through AllocateChecked and look at the bitmap it
 * leaves. The pixel limit and the memory threshold are process-wide settings, so a test that
 * changes one puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/imagelimits.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/sysmemory.h"

namespace {

// A needed size of 0 stands for unknown, as with compressed data, so no shortfall can be worked
// out from it.
TPxImageClaim Claim(int64_t w, int64_t h, TPixelFormat f, int64_t present, int64_t needed) {
  TPxImageClaim c;
  c.format = "TEST";
  c.width = w;
  c.height = h;
  c.pixelFormat = f;
  c.bytesPresent = present;
  c.bytesNeeded = needed;
  return c;
}

constexpr int64_t MiB = 1 << 20;

}  // namespace

// The two rows with an eighth of their data differ only in format: 16384 x 16384 takes 768 MiB at
// 24 bits, over the 256 MiB allowed, but 32 MiB at 1 bit.
TEST(ImageClaim, RefusedBeforeAnythingIsAllocated) {
  struct Case {
    const char* what;
    TPxImageClaim claim;
    const char* refusal;  // a piece of the message, or null when accepted
  } cases[] = {
      {"ordinary complete image", Claim(4000, 3000, px24bgr, 36 * MiB, 36 * MiB), nullptr},
      {"zero width", Claim(0, 10, px24bgr, 100, 0), "not valid"},
      {"negative height", Claim(10, -1, px24bgr, 100, 0), "not valid"},
      {"width past int32", Claim(int64_t{1} << 31, 1, px1bit, 1 << 30, 0), "not valid"},
      {"row length past int32", Claim(800'000'000, 1, px24bgr, 1 << 30, 0), "not valid"},
      {"rows times height past int64", Claim(1 << 30, int64_t{1} << 31, px24bgr, 1, 0), "not valid"},
      {"above the pixel limit", Claim(40000, 30000, px1bit, 150 * MiB, 150 * MiB), "more than the limit"},
      {"at the pixel limit", Claim(32768, 32768, px1bit, 128 * MiB, 128 * MiB), nullptr},
      // A file that certainly ends early may fill at most 64 MiB plus 48
      // bytes per data byte: 4 MiB of data allow 256 MiB.
      {"an eighth of the data for a huge buffer", Claim(16384, 16384, px24bgr, 4 * MiB, 32 * MiB), "far more"},
      {"an eighth of the data for a 1-bit buffer", Claim(16384, 16384, px1bit, 4 * MiB, 32 * MiB), nullptr},
      {"a truncated small image loads what it has", Claim(1000, 1000, px24bgr, 1000, 3 * MiB), nullptr},
      {"no data at all for a large image", Claim(10000, 10000, px24bgr, 0, 300 * MiB), "far more"},
      {"compressed data of unknown size", Claim(16384, 16384, px24bgr, 4 * MiB, 0), nullptr},
  };
  for (const Case& c : cases) {
    const std::string why = CheckImageClaim(c.claim);
    if (c.refusal)
      EXPECT_NE(why.find(c.refusal), std::string::npos) << c.what << ": \"" << why << "\"";
    else
      EXPECT_EQ(why, "") << c.what;
  }
  // The same claim passes in the table above, so the refusal can come only from the text set here.
  TPxImageClaim unsupported = Claim(16384, 16384, px24bgr, 4 * MiB, 0);
  unsupported.unsupported = "TEST files of 7 bits are not supported";
  EXPECT_EQ(CheckImageClaim(unsupported), "TEST files of 7 bits are not supported");
}

TEST(ImageClaim, PixelLimitIsASetting) {
  SetPxMaxImagePixels(1000);
  // 40 x 26 is 1040 pixels, over the limit; 40 x 25 is exactly 1000 and still passes.
  EXPECT_NE(CheckImageClaim(Claim(40, 26, px24bgr, 4000, 0)), "");
  EXPECT_EQ(CheckImageClaim(Claim(40, 25, px24bgr, 4000, 0)), "");
  SetPxMaxImagePixels(0);  // back to the default
  EXPECT_EQ(PxMaxImagePixels(), int64_t{1} << 30);
}

TEST(ImageClaim, RefusalFailsTheOperationAndLeavesTheBufferAlone) {
  TPxBitmap b;
  b.AllocateImage(3, 3, px24bgr);
  bool aborted = false;
  std::string message;
  TProgressRec pr;
  pr.aborted = &aborted;
  pr.message = &message;
  EXPECT_FALSE(AllocateChecked(b, Claim(16384, 16384, px24bgr, 100, 16384 * 16384 * 3), pr));
  EXPECT_TRUE(aborted);
  EXPECT_NE(message.find("16384 x 16384"), std::string::npos) << message;
  EXPECT_EQ(b.Width(), 3);
}

// A buffer far larger than its data could fill is kept out of memory: if the
// data ends early, the process has held no more than the data justifies.
TEST(ImageClaim, BuffersTheDataCannotJustifyLiveInATemporaryFile) {
  bool aborted = false;
  TProgressRec pr;
  pr.aborted = &aborted;
  TPxBitmap big, small;
  // A threshold this high keeps plain size from deciding the location. From the same 100 KiB of
  // data, one buffer needs 192,000,000 bytes and the other 12,000,000.
  big.MemoryThreshold = small.MemoryThreshold = int64_t{1} << 40;
  ASSERT_TRUE(AllocateChecked(big, Claim(8000, 8000, px24bgr, 100 * 1024, 0), pr));
  EXPECT_EQ(big.Location(), pxTempFile);
  ASSERT_TRUE(AllocateChecked(small, Claim(2000, 2000, px24bgr, 100 * 1024, 0), pr));
  EXPECT_EQ(small.Location(), pxInMemory);
}

TEST(MemoryBudget, BuffersOfTheProcessShareOneBudget) {
  const int64_t before = PxMemoryThresholdSetting();
  // Counted from what is already in use, so buffers alive elsewhere don't eat into the 10 MiB.
  SetPxMemoryThreshold(ImageMemoryInUse() + 10 * MiB);
  {
    TPxBitmap a, b, c;
    a.AllocateImage(2048, 1024, px24bgr);  // 6 MiB
    EXPECT_EQ(a.Location(), pxInMemory);
    b.AllocateImage(2048, 1024, px24bgr);  // 6 more would pass 10 MiB
    EXPECT_EQ(b.Location(), pxTempFile);
    // The bitmap itself stays alive, which shows that releasing the pixels is enough to free the
    // budget.
    a.ReleasePixels();  // gives its share back
    c.AllocateImage(2048, 1024, px24bgr);
    EXPECT_EQ(c.Location(), pxInMemory);
  }
  SetPxMemoryThreshold(before);
}
