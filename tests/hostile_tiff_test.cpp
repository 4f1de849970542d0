// Hostile TIFF files built here, small files whose tags claim far more
// than their data holds: every one ends in a message or decodes within the
// memory its size allows, counted by the decode budget and, outside
// sanitizer builds, by the resident size of a child process that loads it.
// Strips without byte counts are read in work linear in the file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/imageio.h"
#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/libs/jpegcodec.h"
#include "formats/tiff/tiffccitt.h"
#include "tifftest_util.h"

namespace {

using namespace tifftest;

constexpr uint32_t kNoCompression = 1, kGroup4 = 4, kLzw = 5, kJpeg = 7, kDeflate = 8;

// A zlib stream of nothing: Deflate data that ends before any row.
const std::vector<uint8_t> kEmptyZlib = {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};

// A stream over bytes that counts what its reader takes: no read window, so
// every byte passes through Read.
class CountingStream : public TPxStream {
 public:
  explicit CountingStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  size_t Read(void* buffer, size_t count) override {
    const size_t n = pos_ < bytes_.size() ? std::min(count, bytes_.size() - pos_) : 0;
    if (n) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    read_ += n;
    return n;
  }
  size_t Write(const void*, size_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? static_cast<int64_t>(pos_) : Size();
    if (base + offset < 0) return -1;
    pos_ = static_cast<size_t>(base + offset);
    return base + offset;
  }
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
  uint64_t BytesRead() const { return read_; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
  uint64_t read_ = 0;
};

struct Outcome {
  bool aborted = false;
  std::string message;
  int64_t peak = 0;         // the decode budget's peak
  uint64_t bytesRead = 0;   // from the stream
  int32_t width = 0, height = 0;
  std::vector<uint8_t> firstRow;
};

Outcome Load(const std::vector<uint8_t>& file, bool autoOrient = false) {
  Outcome o;
  TImageIO io;
  io.Params().TiffAutoOrient = autoOrient;
  CountingStream s(file);
  io.LoadTiffStream(s);
  o.aborted = io.Aborted();
  o.message = io.ErrorMessage();
  o.peak = io.LastDecodePeakBytes();
  o.bytesRead = s.BytesRead();
  TPxBitmap& b = *io.Buffer();
  o.width = b.Width();
  o.height = b.Height();
  if (!o.aborted && b.HasPixels()) {
    const uint8_t* row = b.RowPointer(0);
    o.firstRow.assign(row, row + std::min<int32_t>(b.RowLength(), 64));
  }
  return o;
}

// The most resident memory a child process gained while running work, in
// bytes; -1 when the child did not finish normally.
int64_t ChildPeakGrowth(const std::function<void()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    struct rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    work();
    ::getrusage(RUSAGE_SELF, &after);
    const int64_t grown = (static_cast<int64_t>(after.ru_maxrss) - before.ru_maxrss) * 1024;
    const bool sent = ::write(fds[1], &grown, sizeof grown) == static_cast<ssize_t>(sizeof grown);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  int64_t grown = -1;
  if (::read(fds[0], &grown, sizeof grown) != static_cast<ssize_t>(sizeof grown)) grown = -1;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? grown : -1;
}

// A one-strip page of the given size and layout over the data blocks given;
// the strip tables point at them in order.
PageSpec Page(uint32_t w, uint32_t h, uint32_t samples, uint32_t bits, uint32_t compression, uint32_t photometric,
              std::vector<std::vector<uint8_t>> blocks, bool withCounts = true) {
  PageSpec pg;
  std::vector<uint32_t> offsets, counts;
  for (uint32_t i = 0; i < blocks.size(); ++i) {
    offsets.push_back(kData + i);
    counts.push_back(static_cast<uint32_t>(blocks[i].size()));
  }
  pg.data = std::move(blocks);
  pg.fields = {Long(256, {w}), Long(257, {h}), Short(258, std::vector<uint32_t>(samples, bits)), Short(259, {compression}),
               Short(262, {photometric}), Long(273, offsets), Short(277, {samples})};
  if (withCounts) pg.fields.push_back(Long(279, counts));
  return pg;
}

void SetField(PageSpec& pg, const Field& f) {
  pg.fields.erase(std::remove_if(pg.fields.begin(), pg.fields.end(), [&](const Field& g) { return g.tag == f.tag; }),
                  pg.fields.end());
  pg.fields.push_back(f);
}

// A baseline JPEG of a w x h mid-grey picture, with its frame header
// rewritten to claim frameW x frameH.
std::vector<uint8_t> Jpeg(int32_t w, int32_t h, uint16_t frameW, uint16_t frameH) {
  TPxBitmap b;
  b.AllocateImage(w, h, px24bgr);
  for (int32_t y = 0; y < h; ++y) std::memset(b.RowPointer(y), 0x80, static_cast<size_t>(b.RowLength()));
  TPxMemoryStream s;
  TIOParams p;
  bool aborted = false;
  TProgressRec pr;
  pr.aborted = &aborted;
  SaveJpegToStream(s, b, p, pr);
  std::vector<uint8_t> bytes = s.Bytes();
  for (size_t i = 0; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 5] = static_cast<uint8_t>(frameH >> 8);
      bytes[i + 6] = static_cast<uint8_t>(frameH);
      bytes[i + 7] = static_cast<uint8_t>(frameW >> 8);
      bytes[i + 8] = static_cast<uint8_t>(frameW);
      break;
    }
  }
  return bytes;
}

// One Group 4 row of width pixels, all white.
std::vector<uint8_t> WhiteFax(int32_t width) {
  TCcittEncoder enc(width, TCcittMode::Group4);
  std::vector<uint8_t> row(static_cast<size_t>((width + 7) / 8), 0), coded;
  enc.EncodeRow(row.data(), coded);
  enc.FinishStrip(coded);
  return coded;
}

struct HostileCase {
  const char* name;
  std::function<std::vector<uint8_t>()> build;
  const char* refusal;  // part of the message; null when the file must decode
  int32_t width, height;  // of a decoded file
  bool autoOrient = false;
};

std::vector<HostileCase> HostileCases() {
  return {
      {"CCITT strip of a page claiming 100 million pixels across",
       [] { return Builder(false).Build({Page(100000000, 1, 1, 1, kGroup4, 0, {WhiteFax(100000000)})}); }, nullptr,
       100000000, 1},
      {"LZW strip of a grey page 16 million pixels across",
       [] { return Builder(false).Build({Page(1 << 24, 2, 1, 8, kLzw, 1, {{0x80, 0x00, 0x20, 0x20}})}); },
       "ends before the picture is complete", 0, 0},
      {"LZW strip of a grey page 25 million pixels across",
       [] { return Builder(false).Build({Page(25000000, 2, 1, 8, kLzw, 1, {{0x80, 0x00, 0x20, 0x20}})}); },
       "LZW decoder", 0, 0},
      {"JPEG strip whose frame claims 30000 x 30000",
       [] { return Builder(false).Build({Page(16, 16, 3, 8, kJpeg, 6, {Jpeg(16, 16, 30000, 30000)})}); },
       "holds a 30000 x 30000 image where the strip is 16 x 16", 0, 0},
      {"JPEG strip narrower than its strip",
       [] { return Builder(false).Build({Page(32, 16, 3, 8, kJpeg, 6, {Jpeg(16, 16, 16, 16)})}); },
       "holds a 16 x 16 image where the strip is 32 x 16", 0, 0},
      {"last JPEG strip keeping the full strip height",
       [] {
         PageSpec pg = Page(16, 24, 3, 8, kJpeg, 6, {Jpeg(16, 16, 16, 16), Jpeg(16, 16, 16, 16)});
         SetField(pg, Long(278, {16}));
         return Builder(false).Build({pg});
       },
       nullptr, 16, 24},
      {"strip byte count far beyond the file",
       [] {
         PageSpec pg = Page(8, 8, 1, 8, kNoCompression, 1, {std::vector<uint8_t>(64, 0x55)});
         SetField(pg, Long(279, {0xFFFFFFF0}));
         return Builder(false).Build({pg});
       },
       nullptr, 8, 8},
      {"colour page with alpha claiming 20000 x 20000",
       [] { return Builder(false).Build({Page(20000, 20000, 4, 8, kLzw, 2, {{0x80, 0x00, 0x20, 0x20}})}); },
       "the alpha mask", 0, 0},
      {"tiles far larger than the picture",
       [] {
         PageSpec pg = Page(1, 1, 1, 8, kLzw, 1, {{0x80, 0x00, 0x20, 0x20}});
         SetField(pg, Long(322, {65536}));
         SetField(pg, Long(323, {65536}));
         return Builder(false).Build({pg});
       },
       "far larger than the 1 x 1 picture", 0, 0},
      {"thousands of strips sharing one block",
       [] {
         PageSpec pg = Page(1, 20000, 1, 8, kNoCompression, 1, {std::vector<uint8_t>(200000, 7)}, false);
         SetField(pg, Long(273, std::vector<uint32_t>(20000, kData)));
         SetField(pg, Long(278, {1}));
         return Builder(false).Build({pg});
       },
       "share their data", 0, 0},
      {"Deflate page claiming 50000 x 50000",
       [] { return Builder(false).Build({Page(50000, 50000, 1, 8, kDeflate, 1, {kEmptyZlib})}); },
       "more than the limit", 0, 0},
      {"Deflate page of one strip 20000 x 20000",
       [] { return Builder(false).Build({Page(20000, 20000, 1, 8, kDeflate, 1, {kEmptyZlib})}); },
       "ends before the picture is complete", 0, 0},
      {"Deflate page whose strips hold nothing",
       [] {
         PageSpec pg = Page(64, 64, 1, 8, kDeflate, 1, {kEmptyZlib});
         SetField(pg, Long(278, {64}));
         return Builder(false).Build({pg});
       },
       "ends before the picture is complete", 0, 0},
      {"thin bilevel page turned upright",
       [] {
         PageSpec pg = Page(4000000, 1, 1, 1, kGroup4, 0, {WhiteFax(4000000)});
         SetField(pg, Short(274, {6}));
         return Builder(false).Build({pg});
       },
       nullptr, 1, 4000000, true},
  };
}

TEST(HostileTiff, ClaimsBeyondTheDataEndInAMessageOrDecodeWithinTheBudget) {
  for (const HostileCase& c : HostileCases()) {
    const std::vector<uint8_t> file = c.build();
    const int64_t allowed = PxAllowedBytesFor(static_cast<int64_t>(file.size()));
    const Outcome o = Load(file, c.autoOrient);
    EXPECT_LE(o.peak, allowed) << c.name;
    EXPECT_GT(o.peak, 0) << c.name;
    if (c.refusal) {
      EXPECT_TRUE(o.aborted) << c.name;
      EXPECT_NE(o.message.find(c.refusal), std::string::npos) << c.name << ": " << o.message;
    } else {
      ASSERT_FALSE(o.aborted) << c.name << ": " << o.message;
      EXPECT_EQ(o.width, c.width) << c.name;
      EXPECT_EQ(o.height, c.height) << c.name;
    }
  }
}

// The decode budget counts what the decoders charge; a child's resident
// size also counts what they might allocate without charging it.
TEST(HostileTiff, ResidentMemoryOfHostileLoadsStaysWithinTheirAllowance) {
#ifdef PXM_SANITIZED
  GTEST_SKIP() << "sanitizer runtimes keep freed memory resident";
#else
  // Room for what the libraries and the allocator keep beyond the bytes a
  // decode charges.
  constexpr int64_t kSlack = int64_t{16} << 20;
  for (const HostileCase& c : HostileCases()) {
    const std::vector<uint8_t> file = c.build();
    const int64_t grown = ChildPeakGrowth([&] { Load(file, c.autoOrient); });
    ASSERT_GE(grown, 0) << c.name << ": the child did not finish";
    EXPECT_LE(grown, PxAllowedBytesFor(static_cast<int64_t>(file.size())) + kSlack) << c.name;
  }
#endif
}

// Strips without byte counts, each bounded by the next strip: the bytes
// read grow with the file, not with the file times the strip count.
TEST(HostileTiff, StripsWithoutByteCountsAreReadInLinearWork) {
  struct Size {
    uint32_t strips;
    uint64_t fileBytes = 0, bytesRead = 0;
  };
  Size sizes[] = {{2000}, {8000}};
  for (Size& s : sizes) {
    std::vector<std::vector<uint8_t>> blocks;
    for (uint32_t i = 0; i < s.strips; ++i) blocks.push_back(std::vector<uint8_t>(16, static_cast<uint8_t>(i)));
    PageSpec pg = Page(16, s.strips, 1, 8, kNoCompression, 1, std::move(blocks), false);
    SetField(pg, Long(278, {1}));
    const std::vector<uint8_t> file = Builder(false).Build({pg});
    const Outcome o = Load(file);
    ASSERT_FALSE(o.aborted) << o.message;
    ASSERT_EQ(o.height, static_cast<int32_t>(s.strips));
    EXPECT_EQ(o.firstRow, std::vector<uint8_t>(48, 0)) << "the first strip is its own 16 bytes";
    s.fileBytes = file.size();
    s.bytesRead = o.bytesRead;
    // Each strip up to the next one, the table and the directory: about
    // the file once, and far from a strip count times it.
    EXPECT_LE(s.bytesRead, 2 * s.fileBytes) << s.strips << " strips";
  }
  // Four times the strips, about four times the reading.
  EXPECT_LE(sizes[1].bytesRead, 5 * sizes[0].bytesRead);
}

// A legitimate page of many JPEG strips: each strip's scratch image gives
// its charge back, so the decode holds the page and about one strip, not
// the page and every strip decoded before.
TEST(HostileTiff, JpegStripsGiveTheirScratchImagesBack) {
  constexpr int32_t kWidth = 512, kRows = 64, kStrips = 40;
  std::vector<std::vector<uint8_t>> strips(kStrips, Jpeg(kWidth, kRows, kWidth, kRows));
  PageSpec pg = Page(kWidth, kRows * kStrips, 3, 8, kJpeg, 6, std::move(strips));
  SetField(pg, Long(278, {kRows}));
  const Outcome o = Load(Builder(false).Build({pg}));
  ASSERT_FALSE(o.aborted) << o.message;
  ASSERT_EQ(o.height, kRows * kStrips);
  for (uint8_t v : o.firstRow) EXPECT_NEAR(v, 0x80, 2);
  const int64_t page = int64_t{kWidth} * 3 * kRows * kStrips, strip = int64_t{kWidth} * 3 * kRows;
  EXPECT_GE(o.peak, page + strip);
  // One strip on its own: what decoding a strip holds besides the page (its
  // scratch image and the JPEG library's working memory).
  std::vector<std::vector<uint8_t>> one(1, Jpeg(kWidth, kRows, kWidth, kRows));
  PageSpec single = Page(kWidth, kRows, 3, 8, kJpeg, 6, std::move(one));
  SetField(single, Long(278, {kRows}));
  const Outcome alone = Load(Builder(false).Build({single}));
  ASSERT_FALSE(alone.aborted) << alone.message;
  const int64_t perStrip = alone.peak - strip;
  EXPECT_LE(o.peak, page + perStrip + strip) << "a strip decode holds " << perStrip << " bytes";
}

}  // namespace
