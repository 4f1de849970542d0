// A temporary-file store that cannot be written (its file system is full)
// spoils the image, and every operation on it must say so instead of
// reporting success with black rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/imageio.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "core/sysmemory.h"
#include "core/tempstore.h"
#include "fulltempfolder.h"
#include "scratchdir.h"

namespace {

// Checks inside the child process: each failed one is printed and counted.
struct ChildChecks {
  int failed = 0;
  void Expect(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "child check failed: %s\n", what.c_str());
    ++failed;
  }
};

bool NamesNoSpace(const std::string& message) {
  return message.find("temporary file") != std::string::npos &&
         message.find("No space left on device") != std::string::npos;
}

void Paint(TPxBitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.RowPointer(y);
    for (int32_t x = 0; x < b.RowLength(); ++x) row[x] = static_cast<uint8_t>(x + y);
  }
  b.FlushRows();
}

void ExpectChildPassed(int result) {
  if (result == -1) GTEST_SKIP() << "this machine cannot mount a small file system for the test";
  EXPECT_EQ(result, 0) << "see the child's failed checks above";
}

}  // namespace

TEST(StorageFailure, StaysOnTheBufferThroughConversionsAndCopiesUntilReallocated) {
  ExpectChildPassed(RunWithFullFolder([](const std::string& folder) {
    ChildChecks c;
    SetPxTempFolder(folder);
    TPxBitmap b;
    b.MemoryThreshold = 0;  // every image goes to a temporary file
    b.AllocateImage(600, 400, px24bgr);
    c.Expect(b.Location() == pxTempFile, "the image is in temporary-file storage");
    c.Expect(b.StorageError().empty(), "creating the (sparse) file succeeds");
    Paint(b);
    c.Expect(NamesNoSpace(b.StorageError()), "write failure recorded: " + b.StorageError());
    b.ConvertPixelFormat(px8grey);
    c.Expect(NamesNoSpace(b.StorageError()), "kept through a pixel-format conversion");
    TPxBitmap copy;
    copy.MemoryThreshold = int64_t{1} << 40;  // in memory: the copy itself works
    copy.CopyFrom(b);
    c.Expect(NamesNoSpace(copy.StorageError()), "a copy of spoilt pixels is spoilt");
    copy.AllocateImage(10, 10, px24bgr);
    c.Expect(copy.StorageError().empty(), "a new image starts clean");
    return c.failed;
  }));
}

TEST(StorageFailure, LoadsAndSavesThroughTheDispatcherFail) {
  ScratchDir dir;
  const std::string bmp = (dir / "big.bmp").string(), out = (dir / "out.bmp").string();
  {
    TImageIO io;
    io.Buffer()->AllocateImage(900, 700, px24bgr);
    Paint(*io.Buffer());
    io.SaveBmpFile(bmp);
    ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  }
  ExpectChildPassed(RunWithFullFolder([&](const std::string& folder) {
    ChildChecks c;
    SetPxTempFolder(folder);
    SetPxMemoryThreshold(1 << 20);  // the 1.9 MB image does not fit the budget
    TImageIO io;
    io.LoadBmpFile(bmp);
    c.Expect(io.Aborted(), "the load fails");
    c.Expect(NamesNoSpace(io.ErrorMessage()), "and says why: " + io.ErrorMessage());
    // A save of the spoilt buffer makes no file.
    io.SaveBmpFile(out);
    c.Expect(io.Aborted(), "the save fails");
    c.Expect(NamesNoSpace(io.ErrorMessage()), "the save names the cause: " + io.ErrorMessage());
    c.Expect(!std::filesystem::exists(out), "no file is left");
    return c.failed;
  }));
}
