// Temporary-file storage end to end: with the process-wide memory threshold
// at 0 every buffer (the caller's and every working copy the reader, the
// writers and the conversions make) lives in a temporary file behind a
// one-row window. Each operation must give exactly what it gives in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "core/sysmemory.h"
#include "formats/raster/bmpcodec.h"
#include "processing/imageproc.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGood = fs::path(PXM_CORPUS_DIR) / "bmp" / "g";

// Sets the process-wide threshold for the life of the object.
class ThresholdScope {
 public:
  // The old setting is saved in the initializer, before the body replaces it. The destructor puts
  // it back even when a failed ASSERT leaves the test early.
  explicit ThresholdScope(int64_t bytes) : saved_(PxMemoryThresholdSetting()) { SetPxMemoryThreshold(bytes); }
  ~ThresholdScope() { SetPxMemoryThreshold(saved_); }

 private:
  int64_t saved_;
};

struct Outcome {
  bool aborted = false;
  std::string message;
};

Outcome Read(const std::vector<uint8_t>& bytes, TPxBitmap& b, TIOParams& p) {
  TPxMemoryStream s(bytes.data(), bytes.size());
  Outcome o;
  TProgressRec pr;
  // The record holds pointers into o, so whatever the reader reports through them is in the
  // Outcome returned here.
  pr.aborted = &o.aborted;
  pr.message = &o.message;
  ReadBmp(s, b, static_cast<int64_t>(bytes.size()), false, false, pr, p);
  return o;
}

// The bytes are the return value, so the outcome comes back through o. After an abort the result
// is whatever had reached the stream by then.
std::vector<uint8_t> Write(TPxBitmap& b, TIOParams& p, Outcome& o) {
  TPxMemoryStream s;
  TProgressRec pr;
  pr.aborted = &o.aborted;
  pr.message = &o.message;
  WriteBmp(s, b, p, pr);
  return s.Bytes();
}

// Format, size and every row's pixel bytes (padding left out).
std::vector<uint8_t> Snapshot(TPxBitmap& b) {
  // The header keeps pictures of different shape from comparing equal. Width and height follow the
  // format byte with the low byte first, so a width of 300 becomes 44, 1, 0, 0.
  std::vector<uint8_t> out = {static_cast<uint8_t>(b.PixelFormat())};
  for (int32_t v : {b.Width(), b.Height()})
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  // Rounds up to whole bytes: 9 pixels at 1 bit take 2 bytes, 3 pixels at 24 bits take 9.
  const size_t used = (static_cast<size_t>(b.Width()) * b.BitCount() + 7) / 8;
  std::vector<uint8_t> row(static_cast<size_t>(b.RowLength()));
  for (int32_t y = 0; y < b.Height(); ++y) {
    b.ReadRow(y, row.data());
    // Clears the unused low bits of the last byte, which may differ between storages. At width 9
    // the shift gives 0x7F80, cut to 0x80, so only the top bit stays. Multiples of 8 must be
    // skipped, as the mask would then be 0 and wipe real pixels.
    if (b.BitCount() == 1 && b.Width() % 8) row[used - 1] &= static_cast<uint8_t>(0xFF00 >> (b.Width() % 8));
    out.insert(out.end(), row.begin(), row.begin() + used);
  }
  return out;
}

struct Variant {
  const char* name;
  int bits, count;
  bool rle;
  int version;  // BmpVersion: 1 Windows, 2 OS/2 1.x
};

// 24 bits is given as three samples of 8. The run-length variants are limited to one sample of 4
// or 8 bits under the Windows header.
const Variant kVariants[] = {
    {"1 bit", 1, 1, false, 1},   {"4 bits", 4, 1, false, 1},       {"8 bits", 8, 1, false, 1},
    {"24 bits", 8, 3, false, 1}, {"RLE4", 4, 1, true, 1},          {"RLE8", 8, 1, true, 1},
    {"OS/2 1 bit", 1, 1, false, 2}, {"OS/2 4 bits", 4, 1, false, 2}, {"OS/2 8 bits", 8, 1, false, 2},
    {"OS/2 24 bits", 8, 3, false, 2},
};

// One file through one variant: load, save, load the saved bytes again.
struct RoundTrip {
  Outcome load, save, reload;
  // Stays at this value when the load aborts, so a failed load can't pass the check for
  // temporary-file storage.
  TPxLocation location = pxInMemory;
  std::vector<uint8_t> loaded, written, reloaded;
};

RoundTrip SaveVariant(const std::vector<uint8_t>& file, const Variant& v) {
  RoundTrip r;
  TPxBitmap b;
  TIOParams p;
  r.load = Read(file, b, p);
  if (r.load.aborted) return r;
  r.location = b.Location();
  r.loaded = Snapshot(b);
  // Only these four settings are replaced; the rest of p goes to the writer as the load left it.
  p.SampleBits = v.bits;
  p.SampleCount = v.count;
  p.BmpCompressed = v.rle;
  p.BmpVersion = v.version;
  r.written = Write(b, p, r.save);
  TPxBitmap again;
  TIOParams q;
  r.reload = Read(r.written, again, q);
  r.reloaded = Snapshot(again);
  return r;
}

std::vector<std::string> GoodFiles() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kGood)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting makes runs repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> FileBytes(const std::string& name) {
  std::vector<uint8_t> bytes;
  // An ASSERT can't be used in a function that returns a value, so a failed read is recorded and
  // the caller goes on with the bytes it gets.
  EXPECT_TRUE(ReadWholeFile((kGood / name).string(), bytes)) << name;
  return bytes;
}

}  // namespace

TEST(TemporaryFileStorage, EveryGoodFileSavesAsInMemoryInEveryVariant) {
  ASSERT_TRUE(fs::is_directory(kGood)) << kGood;
  const std::vector<std::string> names = GoodFiles();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    const std::vector<uint8_t> file = FileBytes(name);
    for (const Variant& v : kVariants) {
      SCOPED_TRACE(name + ", " + v.name);
      RoundTrip mem, disk;
      {
        ThresholdScope memory(std::numeric_limits<int64_t>::max());
        mem = SaveVariant(file, v);
      }
      {
        ThresholdScope files(0);
        disk = SaveVariant(file, v);
      }
      // The in-memory run is the reference, so it must succeed outright; otherwise two matching
      // failures would pass as agreement.
      ASSERT_FALSE(mem.load.aborted) << mem.load.message;
      // Without this check both runs could have stayed in memory and the comparison would prove
      // nothing.
      ASSERT_EQ(disk.location, pxTempFile);
      ASSERT_FALSE(mem.save.aborted) << mem.save.message;
      ASSERT_FALSE(mem.reload.aborted) << mem.reload.message;
      EXPECT_EQ(disk.load.aborted, mem.load.aborted) << disk.load.message;
      EXPECT_EQ(disk.save.aborted, mem.save.aborted) << disk.save.message;
      EXPECT_EQ(disk.reload.aborted, mem.reload.aborted) << disk.reload.message;
      EXPECT_TRUE(disk.loaded == mem.loaded) << "loaded pixels differ";
      EXPECT_TRUE(disk.written == mem.written) << "written files differ";
      EXPECT_TRUE(disk.reloaded == mem.reloaded) << "reloaded pixels differ";
    }
  }
}

// Pixel-format conversions and the processing operations on a real picture,
// with every buffer they create in a temporary file.
TEST(TemporaryFileStorage, ConversionsAndProcessingMatchMemory) {
  const std::vector<uint8_t> file = FileBytes("rgb24.bmp");
  using Step = std::function<void(TPxBitmap&)>;
  // The format is captured by value because the step runs after this lambda has returned.
  auto convert = [](TPixelFormat f) { return Step([f](TPxBitmap& b) { b.ConvertPixelFormat(f); }); };
  auto proc = [](std::function<void(TImageProc&)> op) {
    return Step([op](TPxBitmap& b) {
      TImageProc p;
      p.AttachBuffer(&b);
      op(p);
    });
  };
  // Steps run in order on one bitmap, so the ordered case can set BilevelMethod before it
  // converts, and the px32f case passes through px16grey first.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"to px1bit ordered", {[](TPxBitmap& b) { b.BilevelMethod = 0; }, convert(px1bit)}},
      {"to px1bit threshold", {convert(px1bit)}},
      {"to px8pal", {convert(px8pal)}},
      {"to px8grey and back", {convert(px8grey), convert(px24bgr)}},
      {"to px16grey and px32f", {convert(px16grey), convert(px32f), convert(px8pal)}},
      {"ConvertToGray", {proc([](TImageProc& p) { p.ConvertToGray(); })}},
      {"ConvertToBWOrdered", {proc([](TImageProc& p) { p.ConvertToBWOrdered(); })}},
      {"ConvertTo 2", {proc([](TImageProc& p) { p.ConvertTo(2, 1); })}},
      {"ConvertTo 16", {proc([](TImageProc& p) { p.ConvertTo(16, 1); })}},
      {"ConvertTo 256", {proc([](TImageProc& p) { p.ConvertTo(256, 1); })}},
      {"ResizeCanvas centred", {[](TPxBitmap& b) { b.ResizeCanvas(b.Width() + 7, b.Height() - 5, 0x123456, 255, 1, 1); }}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> results[2];
    for (int disk = 0; disk < 2; ++disk) {
      // Declared before the bitmap, so the bitmap is destroyed while its threshold still applies.
      // Pass 0 uses the largest threshold and pass 1 uses 0.
      ThresholdScope scope(disk ? 0 : std::numeric_limits<int64_t>::max());
      TPxBitmap b;
      TIOParams p;
      // Each pass loads the file afresh, since the steps change the bitmap.
      ASSERT_FALSE(Read(file, b, p).aborted);
      ASSERT_EQ(b.Location(), disk ? pxTempFile : pxInMemory);
      for (const Step& s : c.steps) s(b);
      results[disk] = Snapshot(b);
    }
    EXPECT_TRUE(results[0] == results[1]);
  }
}
