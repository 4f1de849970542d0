// Hostile files for the raster decoders (BMP, icons and cursors, GIF, PCX,
// Targa, PNM, WBMP) and PNG: small files, made here, that state sizes their
// data cannot back, carry scratch-hungry headers, or end early. Each is
// loaded through the dispatcher in a child process, so that a crash is a
// failed row rather than a dead test run, and the child's peak resident
// size is measured besides the decode budget's own count.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/imageio.h"
#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "rastercodec_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Le(Bytes& v, uint64_t x, int n) { PutLe(v, x, n); }
void Be(Bytes& v, uint64_t x, int n) {
  for (int i = n - 1; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// ---- what a load did, measured in a child process ----

struct LoadOutcome {
  bool exited = false;  // the child ended normally (no crash)
  bool aborted = false;
  std::string message, warning;
  int64_t budgetPeak = 0;  // TImageIO::LastDecodePeakBytes()
  int64_t rssGrowth = 0;   // the child's peak resident size above the parent's
  int width = 0, height = 0;
  std::vector<Rgb3> pixels;  // the first row, when decoded
};

int64_t ResidentBytes() {
  std::ifstream f("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

std::string ReadAll(int fd) {
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
  return out;
}

// Loads bytes as format in a forked child and reports what happened.
LoadOutcome LoadInChild(int32_t format, const Bytes& file) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return {};
  const int64_t parentRss = ResidentBytes();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFd[0]);
    TImageIO io;
    TPxMemoryStream stream(file.data(), file.size());
    switch (format) {
      case ffBmp: io.LoadBmpStream(stream); break;
      case ffIco: io.LoadIcoStream(stream); break;
      case ffCur: io.LoadCurStream(stream); break;
      case ffGif: io.LoadGifStream(stream); break;
      case ffPcx: io.LoadPcxStream(stream); break;
      case ffPng: io.LoadPngStream(stream); break;
      case ffTga: io.LoadTgaStream(stream); break;
      case ffPnm: io.LoadPnmStream(stream); break;
      default: io.LoadWbmpStream(stream); break;
    }
    std::ostringstream os;
    TPxBitmap* b = io.Buffer();
    const bool pixels = !io.Aborted() && b && b->HasPixels();
    os << io.Aborted() << ' ' << io.LastDecodePeakBytes() << ' ' << (pixels ? b->Width() : 0) << ' '
       << (pixels ? b->Height() : 0) << '\n';
    for (int x = 0; pixels && x < std::min(b->Width(), 64); ++x) {
      const Rgb3 c = RgbAt(*b, x, 0);
      os << int(c.r) << ' ' << int(c.g) << ' ' << int(c.b) << ' ';
    }
    os << '\n' << io.ErrorMessage() << '\n' << io.WarningMessage() << '\n';
    const std::string text = os.str();
    if (::write(pipeFd[1], text.data(), text.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipeFd[1]);
  const std::string text = ReadAll(pipeFd[0]);
  ::close(pipeFd[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  LoadOutcome o;
  o.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  o.rssGrowth = static_cast<int64_t>(usage.ru_maxrss) * 1024 - parentRss;
  std::istringstream is(text);
  std::string line;
  std::getline(is, line);
  std::istringstream(line) >> o.aborted >> o.budgetPeak >> o.width >> o.height;
  std::getline(is, line);
  std::istringstream px(line);
  for (int x = 0; x < std::min(o.width, 64); ++x) {
    int r = 0, g = 0, b = 0;
    px >> r >> g >> b;
    o.pixels.push_back(Rgb3{uint8_t(r), uint8_t(g), uint8_t(b)});
  }
  std::getline(is, o.message);
  std::getline(is, o.warning);
  return o;
}

// ---- file builders ----

// An icon or cursor of one image whose directory leaves the size to the
// bitmap header.
Bytes Icon(uint16_t type, int32_t headerWidth, int32_t headerHeight, uint16_t bits, size_t dataBytes) {
  Bytes v;
  Le(v, 0, 2), Le(v, type, 2), Le(v, 1, 2);
  v.insert(v.end(), {0, 0, 0, 0});  // width, height 0: the bitmap's own; colours; reserved
  Le(v, 1, 2), Le(v, bits, 2), Le(v, 40 + dataBytes, 4), Le(v, 22, 4);
  Le(v, 40, 4), Le(v, static_cast<uint32_t>(headerWidth), 4), Le(v, static_cast<uint32_t>(headerHeight), 4);
  Le(v, 1, 2), Le(v, bits, 2);
  v.resize(v.size() + 24, 0);
  v.resize(v.size() + dataBytes, 0x5A);
  return v;
}

Bytes Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, size_t dataBytes) {
  Bytes v = {'B', 'M'};
  const uint32_t palette = bits <= 8 ? (4u << bits) : 0;
  Le(v, 54 + palette + dataBytes, 4), Le(v, 0, 4), Le(v, 54 + palette, 4);
  Le(v, 40, 4), Le(v, static_cast<uint32_t>(width), 4), Le(v, static_cast<uint32_t>(height), 4);
  Le(v, 1, 2), Le(v, bits, 2), Le(v, compression, 4);
  v.resize(v.size() + 20, 0);
  v.resize(v.size() + palette, 0x40);
  v.resize(v.size() + dataBytes, 0x01);
  return v;
}

// A colour-mapped Targa (type 1, 8-bit indexes, top-down) with a map of
// 15-bit entries, two bytes each as the standard stores them.
Bytes Targa15(const std::vector<uint16_t>& map, int width, int height, const Bytes& indexes) {
  Bytes v = {0, 1, 1};
  Le(v, 0, 2), Le(v, map.size(), 2), v.push_back(15);
  Le(v, 0, 4), Le(v, width, 2), Le(v, height, 2), v.push_back(8), v.push_back(0x20);
  for (uint16_t e : map) Le(v, e, 2);
  v.insert(v.end(), indexes.begin(), indexes.end());
  return v;
}

// A 32-bit Targa with alpha (descriptor bit 3), run-length coded, whose
// packets cover only the first pixels.
Bytes Targa32Rle(uint16_t width, uint16_t height, size_t packets) {
  Bytes v = {0, 0, 10};
  v.resize(v.size() + 5, 0);
  Le(v, 0, 4), Le(v, width, 2), Le(v, height, 2), v.push_back(32), v.push_back(0x28);
  for (size_t i = 0; i < packets; ++i) v.insert(v.end(), {0xFF, 10, 20, 30, 128});
  return v;
}

// A GIF with a two-colour global table and one frame whose LZW data is
// nothing but clear codes (valid, and it covers no pixel).
Bytes GifOfClearCodes(uint16_t width, uint16_t height, bool interlaced, size_t dataBytes) {
  Bytes v = {'G', 'I', 'F', '8', '9', 'a'};
  Le(v, width, 2), Le(v, height, 2), v.insert(v.end(), {0x80, 0, 0});
  v.insert(v.end(), {0, 0, 0, 255, 255, 255});
  v.push_back(0x2C), Le(v, 0, 4), Le(v, width, 2), Le(v, height, 2), v.push_back(interlaced ? 0x40 : 0);
  v.push_back(2);  // minimum code size: clear code 4, 3-bit codes
  Bytes data;
  uint32_t acc = 0;
  int bits = 0;
  while (data.size() < dataBytes) {
    acc |= 4u << bits;
    bits += 3;
    while (bits >= 8) data.push_back(static_cast<uint8_t>(acc)), acc >>= 8, bits -= 8;
  }
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    v.push_back(static_cast<uint8_t>(n));
    v.insert(v.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  v.push_back(0), v.push_back(0x3B);
  return v;
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

void Chunk(Bytes& png, const char* type, const Bytes& data, bool badCrc = false) {
  Be(png, data.size(), 4);
  const size_t at = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  Be(png, Crc32(&png[at], png.size() - at) ^ (badCrc ? 1u : 0u), 4);
}

Bytes PngStart(uint32_t width, uint32_t height, uint8_t colourType) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  Be(ihdr, width, 4), Be(ihdr, height, 4), ihdr.insert(ihdr.end(), {8, colourType, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  return png;
}

// A zlib stream of stored blocks holding the bytes.
Bytes Stored(const Bytes& raw) {
  Bytes z = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);
    Le(z, n, 2), Le(z, n ^ 0xFFFF, 2);
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  Be(z, (b << 16) | a, 4);
  return z;
}

// A 1 x 1 picture's header, then an ancillary chunk that claims a
// gigabyte and holds eight bytes: 57 bytes in all.
Bytes HugeChunkPng(const char* type, const Bytes& first) {
  Bytes png = PngStart(1, 1, 2);
  Be(png, 1u << 30, 4);
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), first.begin(), first.end());
  return png;
}

// A whole 3 x 2 RGB picture: red, green, blue / white, black, grey.
Bytes SmallRgbPng(bool textWithBadCrc, bool withEnd) {
  Bytes png = PngStart(3, 2, 2);
  if (textWithBadCrc) Chunk(png, "tEXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}, true);
  const Bytes raw = {0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128};
  Chunk(png, "IDAT", Stored(raw));
  if (withEnd) Chunk(png, "IEND", {});
  return png;
}

// ---- the table of hostile files ----

enum class Expect {
  Refused,  // aborted with a message
  Failed,   // aborted with a message, possibly after decoding some rows
  Decoded,  // loaded, no warning
  Warned,   // loaded with a warning
};

struct HostileCase {
  const char* name;
  int32_t format;
  std::function<Bytes()> make;
  Expect expect;
  int64_t leastBudgetPeak = 0;  // scratch the decode must have counted (masks)
};

const std::vector<HostileCase>& Cases() {
  static const std::vector<HostileCase> cases = {
      // 126 bytes: a 540,000,000-pixel-wide 32-bit row would wrap a 32-bit
      // row size and pass the "enough data" check with a negative size.
      {"icon 540M wide at 32 bits", ffIco, [] { return Icon(1, 540000000, 2, 32, 64); }, Expect::Refused},
      {"cursor 540M wide at 32 bits", ffCur, [] { return Icon(2, 540000000, 2, 32, 64); }, Expect::Refused},
      {"icon 2^31-16 wide at 1 bit", ffIco, [] { return Icon(1, 0x7FFFFFF0, 2, 1, 64); }, Expect::Refused},
      {"icon of negative width", ffIco, [] { return Icon(1, -64, 128, 32, 64); }, Expect::Refused},
      {"BMP 2^24 x 65535 at 32 bits", ffBmp, [] { return Bmp(1 << 24, 65535, 32, 0, 16); }, Expect::Refused},
      {"BMP of 65535 bits per pixel", ffBmp, [] { return Bmp(1 << 24, 1, 65535, 0, 16); }, Expect::Refused},
      // Run-length data: skipped areas are black for free, so the picture
      // may be allocated; the data ends at once, and the black picture is
      // kept with a warning.
      {"BMP RLE8 4096 x 4096 of 16 bytes", ffBmp, [] { return Bmp(4096, 4096, 8, 1, 16); }, Expect::Warned},
      {"PCX 65535 x 65535 of no data", ffPcx,
       [] {
         Bytes v(128, 0);
         v[0] = 10, v[1] = 5, v[2] = 1, v[3] = 8, v[65] = 3;
         v[8] = v[9] = v[10] = v[11] = 0xFE, v[66] = v[67] = 0xFF;
         return v;
       },
       Expect::Refused},
      {"PNM P6 60000 x 60000 of no data", ffPnm,
       [] {
         const std::string s = "P6\n60000 60000\n65535\n";
         return Bytes(s.begin(), s.end());
       },
       Expect::Refused},
      {"WBMP 2^31-1 x 2^31-1 of no data", ffWbmp, [] { return Bytes{0, 0, 0x87, 0xFF, 0xFF, 0xFF, 0x7F, 0x87, 0xFF, 0xFF, 0xFF, 0x7F}; },
       Expect::Refused},
      // The alpha mask of a 32-bit Targa is charged with the buffer; this
      // one is far beyond what 10 bytes can justify.
      {"Targa 32-bit RLE 65535 x 65535 with alpha", ffTga, [] { return Targa32Rle(65535, 65535, 2); }, Expect::Refused},
      {"Targa 32-bit RLE 4000 x 2000 with alpha, cut", ffTga, [] { return Targa32Rle(4000, 2000, 100); },
       Expect::Failed, int64_t{12000} * 2000 + int64_t{4000} * 2000},  // the buffer and the mask
      // A 15-bit map of 65,535 entries: read as 2 bytes an entry, the
      // pixel after it is index 255, pure red.
      {"Targa with a 65535-entry 15-bit map", ffTga,
       [] {
         std::vector<uint16_t> map(65535, 0);
         map[255] = 0x7C00;
         return Targa15(map, 1, 1, {255});
       },
       Expect::Decoded},
      // 32768 x 32767 from 99 KB: the mask alone passes what the data
      // justifies (the buffer goes to a temporary file).
      {"GIF 32768 x 32767 of 99 KB", ffGif, [] { return GifOfClearCodes(32768, 32767, true, 99000); }, Expect::Refused},
      // 30 megapixels from 3 KB: the mask fits; an index plane and an
      // interlace plane besides it would not.
      {"GIF 6000 x 5000 interlaced of 3 KB", ffGif, [] { return GifOfClearCodes(6000, 5000, true, 3000); },
       Expect::Decoded, int64_t{6000} * 5000},
      {"GIF 6000 x 5000 of 3 KB", ffGif, [] { return GifOfClearCodes(6000, 5000, false, 3000); }, Expect::Decoded,
       int64_t{6000} * 5000},
      // 23000 x 23000 RGBA from a few hundred bytes: refused before the
      // mask is made.
      {"PNG RGBA 23000 x 23000 of 200 bytes", ffPng,
       [] {
         Bytes png = PngStart(23000, 23000, 6);
         Chunk(png, "IDAT", Stored(Bytes(100, 0)));
         return png;
       },
       Expect::Refused},
      {"PNG RGBA 3000 x 3000 cut in its data", ffPng,
       [] {
         Bytes png = PngStart(3000, 3000, 6);
         Chunk(png, "IDAT", Stored(Bytes(30000, 0)));
         return png;
       },
       Expect::Failed, int64_t{9000} * 3000 + int64_t{3000} * 3000},  // the buffer and the mask
      // Ancillary chunks that claim a gigabyte each, in 57 bytes: skipped
      // unread, so the file fails where its data ends.
      {"PNG tEXt of 1 GB", ffPng, [] { return HugeChunkPng("tEXt", {'a', 'b', 'c', 0, 'd', 'e', 'f', 'g'}); }, Expect::Failed},
      {"PNG zTXt of 1 GB", ffPng, [] { return HugeChunkPng("zTXt", {'a', 'b', 'c', 0, 0, 0x78, 0x9C, 0}); }, Expect::Failed},
      {"PNG iTXt of 1 GB", ffPng, [] { return HugeChunkPng("iTXt", {'a', 'b', 0, 1, 0, 0, 0, 0x78}); }, Expect::Failed},
      {"PNG sPLT of 1 GB", ffPng, [] { return HugeChunkPng("sPLT", {'a', 'b', 'c', 0, 8, 0, 0, 0}); }, Expect::Failed},
      {"PNG pCAL of 1 GB", ffPng, [] { return HugeChunkPng("pCAL", {'a', 'b', 0, 0, 0, 0, 0, 0}); }, Expect::Failed},
      {"PNG sCAL of 1 GB", ffPng, [] { return HugeChunkPng("sCAL", {1, '1', 0, '1', '.', '5', 0, 0}); }, Expect::Failed},
      {"PNG whole", ffPng, [] { return SmallRgbPng(false, true); }, Expect::Decoded},
      {"PNG without IEND", ffPng, [] { return SmallRgbPng(false, false); }, Expect::Warned},
      {"PNG with a bad tEXt CRC", ffPng, [] { return SmallRgbPng(true, true); }, Expect::Warned},
      {"PNG cut inside IDAT", ffPng,
       [] {
         Bytes png = SmallRgbPng(false, true);
         png.resize(png.size() - 12 - 10);
         return png;
       },
       Expect::Failed},
  };
  return cases;
}

TEST(HostileRaster, EveryFileIsRefusedOrDecodedWithinItsAllowance) {
  for (const HostileCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.make();
    const int64_t allowance = PxAllowedBytesFor(static_cast<int64_t>(file.size()));
    const LoadOutcome o = LoadInChild(c.format, file);
    if (!o.exited) {
      ADD_FAILURE() << "the load crashed";
      continue;
    }
    EXPECT_LE(o.budgetPeak, allowance);
    EXPECT_LE(o.rssGrowth, allowance);
    EXPECT_GE(o.budgetPeak, c.leastBudgetPeak);
    switch (c.expect) {
      case Expect::Refused:
      case Expect::Failed:
        EXPECT_TRUE(o.aborted);
        EXPECT_FALSE(o.message.empty());
        break;
      case Expect::Decoded:
        EXPECT_FALSE(o.aborted) << o.message;
        EXPECT_TRUE(o.warning.empty()) << o.warning;
        break;
      case Expect::Warned:
        EXPECT_FALSE(o.aborted) << o.message;
        EXPECT_FALSE(o.warning.empty());
        break;
    }
    // A refusal happens before the image is made: nothing of it is held.
    if (c.expect == Expect::Refused) EXPECT_LT(o.budgetPeak, int64_t{1} << 20);
  }
}

// The pixels of the files that load: the PNGs with a warning still carry
// the whole picture; the Targa's 15-bit map entry is read as 2 bytes.
TEST(HostileRaster, FilesThatLoadCarryTheirPixels) {
  const std::vector<Rgb3> png = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  struct Row {
    int32_t format;
    Bytes file;
    int width, height;
    std::vector<Rgb3> firstRow;
  } rows[] = {
      {ffPng, SmallRgbPng(false, false), 3, 2, png},
      {ffPng, SmallRgbPng(true, true), 3, 2, png},
      {ffTga, Targa15([] { std::vector<uint16_t> m(65535, 0); m[255] = 0x7C00; return m; }(), 1, 1, {255}), 1, 1,
       {{255, 0, 0}}},
      {ffGif, GifOfClearCodes(6000, 5000, true, 3000), 6000, 5000, std::vector<Rgb3>(64, Rgb3{0, 0, 0})},
  };
  for (const Row& r : rows) {
    const LoadOutcome o = LoadInChild(r.format, r.file);
    ASSERT_TRUE(o.exited);
    ASSERT_FALSE(o.aborted) << o.message;
    EXPECT_EQ(o.width, r.width);
    EXPECT_EQ(o.height, r.height);
    EXPECT_EQ(o.pixels, r.firstRow);
  }
}

// A 16 x 16 colour-mapped Targa whose 256 map entries are 15-bit words
// decodes as ImageMagick decodes it, pixel by pixel. (The 5-bit channels
// are widened by repeating their top bits; ImageMagick rounds v x 255 / 31,
// which differs by at most 1.)
TEST(HostileRaster, FifteenBitColourMapMatchesImageMagick) {
  std::vector<uint16_t> map(256);
  Bytes indexes(256);
  for (int i = 0; i < 256; ++i) {
    map[i] = static_cast<uint16_t>((i * 2654435761u >> 7) & 0x7FFF);
    indexes[i] = static_cast<uint8_t>(255 - i);
  }
  const Bytes file = Targa15(map, 16, 16, indexes);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pxm-tga15-" + std::to_string(::getpid()) + ".tga");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  RgbaImage ref;
  const bool referenced = ReferenceDecode("im", path, ref);
  std::filesystem::remove(path);
  ASSERT_TRUE(referenced) << "ImageMagick could not read the file";
  ASSERT_EQ(ref.width, 16);
  ASSERT_EQ(ref.height, 16);

  TImageIO io;
  TPxMemoryStream stream(file.data(), file.size());
  io.LoadTgaStream(stream);
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  TPxBitmap& b = *io.Buffer();
  ASSERT_EQ(b.Width(), 16);
  int worst = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const Rgb3 ours = RgbAt(b, x, y), theirs = ref.At(x, y);
      worst = std::max({worst, std::abs(ours.r - theirs.r), std::abs(ours.g - theirs.g), std::abs(ours.b - theirs.b)});
    }
  EXPECT_LE(worst, 1);
}

}  // namespace
