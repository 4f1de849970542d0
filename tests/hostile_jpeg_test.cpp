// Hostile and damaged JPEG and JPEG 2000 files: cut-off data, headers with
// no picture, sizes the data cannot vouch for, scans repeated to burn
// time, and EXIF thumbnails claiming huge strips. Each is either refused
// with a message or delivered within the memory its data justifies, and a
// picture the library had to patch up is marked with a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/decodebudget.h"
#include "core/imageio.h"
#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "corpustest_util.h"
#include "formats/jpegexif.h"
#include "j2ktest_util.h"

namespace {

const std::filesystem::path kJpegCorpus = std::filesystem::path(PXM_CORPUS_DIR) / "jpeg";

std::vector<uint8_t> CorpusBytes(const std::string& rel) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile((kJpegCorpus / rel).string(), bytes)) << rel;
  return bytes;
}

// What one load through the dispatcher gave.
struct Outcome {
  bool aborted = false;
  std::string error, warning;
  int64_t peak = 0;
  TCorpusRgb rgb;
  int32_t width = 0, height = 0;
};

enum class Kind { Jpeg, J2k, Jp2 };

Outcome LoadBytes(const std::vector<uint8_t>& bytes, Kind kind = Kind::Jpeg, TImageIO* keep = nullptr) {
  TImageIO own;
  TImageIO& io = keep ? *keep : own;
  TPxMemoryStream s(bytes.data(), bytes.size());
  switch (kind) {
    case Kind::Jpeg: io.LoadJpegStream(s); break;
    case Kind::J2k: io.LoadJ2kStream(s); break;
    case Kind::Jp2: io.LoadJp2Stream(s); break;
  }
  Outcome o;
  o.aborted = io.Aborted();
  o.error = io.ErrorMessage();
  o.warning = io.WarningMessage();
  o.peak = io.LastDecodePeakBytes();
  if (!o.aborted) o.rgb = CorpusRgbOf(*io.Buffer());
  o.width = io.Params().ImageWidth;
  o.height = io.Params().ImageHeight;
  return o;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- a JPEG writer of the test's own: flat grey pictures ----

void Put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void Marker(std::vector<uint8_t>& out, uint8_t code, const std::vector<uint8_t>& body) {
  out.push_back(0xFF);
  out.push_back(code);
  Put16(out, static_cast<unsigned>(body.size() + 2));
  out.insert(out.end(), body.begin(), body.end());
}

// A one-component (grey) JPEG of width x height whose every block is flat:
// each Huffman table has a single 1-bit code (DC difference 0, and end of
// block for the AC table), so a block costs 1 bit in a progressive DC scan
// and 2 bits in a baseline scan. scans copies of the (DC) scan follow the
// headers, each with dataBytes of entropy-coded data (-1: exactly what
// the picture needs). Decoded, every pixel is 128.
struct GreyJpeg {
  uint16_t width = 64, height = 64;
  bool progressive = true;
  int scans = 1;
  int64_t dataBytes = -1;
  bool endMarker = true;

  int64_t Blocks() const { return int64_t{(width + 7) / 8} * ((height + 7) / 8); }
  int64_t NeededBytes() const { return (Blocks() * (progressive ? 1 : 2) + 7) / 8; }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out = {0xFF, 0xD8};
    std::vector<uint8_t> dqt(65, 1);
    dqt[0] = 0x00;  // 8-bit table 0
    Marker(out, 0xDB, dqt);
    std::vector<uint8_t> sof = {8};
    Put16(sof, height);
    Put16(sof, width);
    sof.insert(sof.end(), {1, 1, 0x11, 0});
    Marker(out, progressive ? 0xC2 : 0xC0, sof);
    auto table = [](uint8_t classAndId) {
      std::vector<uint8_t> t = {classAndId, 1};
      t.resize(1 + 16, 0);
      t.push_back(0);  // the one symbol: DC category 0 / AC end of block
      return t;
    };
    Marker(out, 0xC4, table(0x00));
    if (!progressive) Marker(out, 0xC4, table(0x10));
    const std::vector<uint8_t> sos = {1, 1, 0x00, 0, static_cast<uint8_t>(progressive ? 0 : 63), 0};
    const int64_t data = dataBytes < 0 ? NeededBytes() : dataBytes;
    for (int i = 0; i < scans; ++i) {
      Marker(out, 0xDA, sos);
      out.insert(out.end(), static_cast<size_t>(data), 0x00);
    }
    if (endMarker) out.insert(out.end(), {0xFF, 0xD9});
    return out;
  }
};

bool AllPixelsAre(const TCorpusRgb& rgb, uint8_t value) {
  return !rgb.pixels.empty() &&
         std::all_of(rgb.pixels.begin(), rgb.pixels.end(), [&](uint8_t p) { return p == value; });
}

// ---- data that ends early ----

// A file cut at 40 % still gives a picture (the library finishes it), but
// the load says so; the part above the cut is the real picture and the
// part the data never reached is grey. A file missing only its end marker
// is whole and says that instead.
TEST(HostileJpeg, CutFilesLoadWithAWarning) {
  struct Case {
    const char* file;
    double keep;           // the fraction of the file kept
    const char* warning;   // part of the expected warning
    bool lastRowGrey;      // the bottom row is the library's flat grey
  } cases[] = {
      {"libjpeg-turbo/testorig.jpg", 0.4, "ends early", true},
      {"libjpeg-turbo/testimgari.jpg", 0.4, "ends early", false},
      {"image-rs/progressive/cat.jpg", 0.4, "ends early", false},
      {"libjpeg-turbo/testorig.jpg", -2, "without its end-of-image marker", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " keeping " + std::to_string(c.keep));
    const std::vector<uint8_t> whole = CorpusBytes(c.file);
    const size_t keep = c.keep < 0 ? whole.size() - 2 : static_cast<size_t>(whole.size() * c.keep);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
    const Outcome full = LoadBytes(whole);
    ASSERT_FALSE(full.aborted) << full.error;
    EXPECT_EQ(full.warning, "");
    const Outcome got = LoadBytes(cut);
    ASSERT_FALSE(got.aborted) << got.error;
    EXPECT_TRUE(Contains(got.warning, c.warning)) << got.warning;
    EXPECT_LE(got.peak, PxAllowedBytesFor(static_cast<int64_t>(cut.size())));
    ASSERT_EQ(got.rgb.width, full.rgb.width);
    ASSERT_EQ(got.rgb.height, full.rgb.height);
    const size_t row = static_cast<size_t>(full.rgb.width) * 3;
    // The top row comes from data present in both (a progressive file
    // only has its first scans there, so only the size is compared).
    if (!full.rgb.pixels.empty() && c.lastRowGrey) {
      EXPECT_TRUE(std::equal(got.rgb.pixels.begin(), got.rgb.pixels.begin() + row, full.rgb.pixels.begin()));
      EXPECT_TRUE(std::all_of(got.rgb.pixels.end() - row, got.rgb.pixels.end(), [](uint8_t p) { return p == 128; }));
    }
    if (c.keep < 0) {
      EXPECT_EQ(got.rgb.pixels, full.rgb.pixels);
    }
  }
}

// Stray bytes between markers are skipped by the library, which says so:
// the load is marked as patched up with the library's reason.
TEST(HostileJpeg, ExtraneousBytesAreAWarning) {
  const Outcome got = LoadBytes(CorpusBytes("jpeg-decoder/extraneous-data.jpg"));
  ASSERT_FALSE(got.aborted) << got.error;
  EXPECT_TRUE(Contains(got.warning, "extraneous bytes before marker 0x")) << got.warning;
  EXPECT_FALSE(Contains(got.warning, "?")) << "the library's parameters are filled in: " << got.warning;
}

// Headers with no picture data after them: nothing vouches for the picture
// the library would make up, whatever size it claims.
TEST(HostileJpeg, HeadersWithoutPictureDataAreRefused) {
  struct Case {
    uint16_t width, height;
    bool progressive;
    int scans;       // 0: not even a scan header
    bool endMarker;  // an EOI right after the headers
    const char* message;
  } cases[] = {
      {20000, 20000, false, 1, false, "holds no picture data"},
      {20000, 20000, true, 1, false, "holds no picture data"},
      {20000, 20000, true, 1, true, "holds no picture data"},
      {16, 16, false, 1, false, "holds no picture data"},
      {20000, 20000, false, 0, false, "missing SOS marker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.progressive ? " progressive" : " baseline") + " scans " +
                 std::to_string(c.scans));
    GreyJpeg j;
    j.width = c.width;
    j.height = c.height;
    j.progressive = c.progressive;
    j.scans = c.scans;
    j.dataBytes = 0;
    j.endMarker = c.endMarker;
    const std::vector<uint8_t> file = j.Build();
    ASSERT_LT(file.size(), 400u);
    const Outcome got = LoadBytes(file);
    EXPECT_TRUE(got.aborted);
    EXPECT_TRUE(Contains(got.error, c.message)) << got.error;
    EXPECT_TRUE(got.rgb.pixels.empty());
    EXPECT_LE(got.peak, PxAllowedBytesFor(static_cast<int64_t>(file.size())));
  }
  // The header alone is still readable as parameters.
  GreyJpeg j;
  j.width = j.height = 20000;
  j.dataBytes = 0;
  const std::vector<uint8_t> file = j.Build();
  TImageIO io;
  TPxMemoryStream s(file.data(), file.size());
  io.ReadParamsFromStream(s);
  EXPECT_EQ(io.Params().FileFormat, ffJpeg);
  EXPECT_EQ(io.Params().ImageWidth, 20000);
  EXPECT_EQ(io.Params().ImageHeight, 20000);
}

// ---- memory the data must vouch for ----

// A progressive picture holds every coefficient of the image (128 bytes a
// block) in libjpeg until its last scan. The flat pictures below carry the
// fewest bytes a complete picture can have (1 bit a block): small ones
// decode within their allowance, large ones are refused before libjpeg
// allocates the coefficients, and pictures far larger than their data
// could fill are refused by their size alone.
TEST(HostileJpeg, MemoryFollowsTheDataPresent) {
  struct Case {
    uint16_t width, height;
    int64_t dataBytes;  // -1: all the picture needs
    const char* refusal;  // null: loads
  } cases[] = {
      {2000, 2000, -1, nullptr},
      {8000, 8000, -1, "coefficient"},
      {20000, 20000, 100, "far more than its"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    GreyJpeg j;
    j.width = c.width;
    j.height = c.height;
    j.dataBytes = c.dataBytes;
    const std::vector<uint8_t> file = j.Build();
    const Outcome got = LoadBytes(file);
    const int64_t allowed = PxAllowedBytesFor(static_cast<int64_t>(file.size()));
    EXPECT_LE(got.peak, allowed);
    if (c.refusal) {
      EXPECT_TRUE(got.aborted);
      EXPECT_TRUE(Contains(got.error, c.refusal)) << got.error;
      continue;
    }
    ASSERT_FALSE(got.aborted) << got.error;
    EXPECT_EQ(got.warning, "");
    EXPECT_EQ(got.rgb.width, c.width);
    EXPECT_EQ(got.rgb.height, c.height);
    EXPECT_TRUE(AllPixelsAre(got.rgb, 128));
    // The coefficients were counted: more than 128 bytes a block, on top
    // of the picture itself.
    EXPECT_GE(got.peak, j.Blocks() * 128 + int64_t{c.width} * 3 * c.height);
  }
}

// ---- work the data must vouch for ----

// Every scan is a pass over all blocks, however few bytes it has. Up to
// 100 scans load; above that the decode stops at scan 101, whatever the
// number in the file.
TEST(HostileJpeg, ScansAboveTheLimitAreRefused) {
  struct Case {
    int scans;
    bool loads;
  } cases[] = {{1, true}, {100, true}, {101, false}, {1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scans);
    GreyJpeg j;
    j.width = j.height = 256;
    j.scans = c.scans;
    const std::vector<uint8_t> file = j.Build();
    const Outcome got = LoadBytes(file);
    EXPECT_LE(got.peak, PxAllowedBytesFor(static_cast<int64_t>(file.size())));
    if (c.loads) {
      ASSERT_FALSE(got.aborted) << got.error;
      EXPECT_EQ(got.warning, "");
      EXPECT_TRUE(AllPixelsAre(got.rgb, 128));
    } else {
      EXPECT_TRUE(got.aborted);
      EXPECT_TRUE(Contains(got.error, "more than 100 scans; it is refused at scan 101")) << got.error;
    }
  }
}

// ---- EXIF thumbnails ----

// A little-endian TIFF structure as an EXIF block holds it: a first
// directory with the camera's make, and a second one (the thumbnail) of
// width x height bilevel pixels in one CCITT Group 3 strip of stripBytes.
std::vector<uint8_t> ExifWithThumbnail(uint32_t width, uint32_t height, uint32_t stripBytes, uint16_t compression) {
  std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](uint32_t v) {
    t.push_back(static_cast<uint8_t>(v));
    t.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    u32(value);
  };
  // IFD0 at 8: one entry (Make, 4 ASCII bytes inline), then the link.
  u16(1);
  entry(271, 2, 4, 'T' | 'e' << 8 | 's' << 16);
  const size_t link = t.size();
  u32(0);
  const uint32_t ifd1 = static_cast<uint32_t>(t.size());
  t[link] = static_cast<uint8_t>(ifd1);
  const uint32_t strip = ifd1 + 2 + 8 * 12 + 4;
  u16(8);
  entry(256, 4, 1, width);
  entry(257, 4, 1, height);
  entry(258, 3, 1, 1);
  entry(259, 3, 1, compression);
  entry(262, 3, 1, 0);
  entry(273, 4, 1, strip);
  entry(278, 4, 1, height);
  entry(279, 4, 1, stripBytes);
  u32(0);
  // The strip: all-white rows of CCITT data would need codes; zero bytes
  // are what a hostile file sends. Uncompressed data is white (0 bits).
  t.insert(t.end(), std::min<uint32_t>(stripBytes, 4096), 0x00);
  return t;
}

// A real JPEG with the EXIF block inserted after its start marker.
std::vector<uint8_t> WithExif(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& tiff) {
  std::vector<uint8_t> body = {'E', 'x', 'i', 'f', 0, 0};
  body.insert(body.end(), tiff.begin(), tiff.end());
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  Marker(out, 0xE1, body);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A valid JPEG whose EXIF thumbnail claims a huge CCITT strip loads (and
// its parameters read) without touching the thumbnail: the peak is that
// of the same JPEG without EXIF data, plus the marker kept. Asked for, the
// thumbnail is refused from its directory; a sane one decodes.
TEST(HostileJpeg, ExifThumbnailsAreDecodedOnlyOnRequest) {
  const std::vector<uint8_t> plain = CorpusBytes("libjpeg-turbo/testorig.jpg");
  const std::vector<uint8_t> hostileExif = ExifWithThumbnail(60000, 60000, 0x7FFFFFFF, 3);
  const std::vector<uint8_t> hostile = WithExif(plain, hostileExif);

  TImageIO base;
  const Outcome without = LoadBytes(plain, Kind::Jpeg, &base);
  ASSERT_FALSE(without.aborted) << without.error;
  TImageIO io;
  const Outcome with = LoadBytes(hostile, Kind::Jpeg, &io);
  ASSERT_FALSE(with.aborted) << with.error;
  EXPECT_EQ(with.rgb.pixels, without.rgb.pixels);
  EXPECT_TRUE(io.Params().ExifPresent);
  EXPECT_EQ(io.Params().ExifMake, "Tes");
  EXPECT_EQ(io.Params().ExifThumbnailBlock, hostileExif);
  EXPECT_GE(with.peak, without.peak);
  EXPECT_LE(with.peak, without.peak + static_cast<int64_t>(hostile.size() - plain.size()) + 64);

  std::string why;
  EXPECT_EQ(DecodeExifThumbnail(io.Params(), &why), nullptr);
  EXPECT_TRUE(Contains(why, "claims 60000 x 60000 pixels")) << why;

  // Parameters only (the command line's info): the same, and quick.
  TImageIO info;
  TPxMemoryStream s(hostile.data(), hostile.size());
  info.ReadParamsFromStream(s);
  EXPECT_EQ(info.Params().FileFormat, ffJpeg);
  EXPECT_EQ(info.Params().ExifThumbnailBlock, hostileExif);
  EXPECT_LE(info.LastDecodePeakBytes(), int64_t{1} << 20);

  // A small uncompressed thumbnail decodes on request: 16 x 8 white pixels.
  TImageIO sane;
  const Outcome saneLoad = LoadBytes(WithExif(plain, ExifWithThumbnail(16, 8, 16, 1)), Kind::Jpeg, &sane);
  ASSERT_FALSE(saneLoad.aborted) << saneLoad.error;
  std::unique_ptr<TPxBitmap> thumb = DecodeExifThumbnail(sane.Params(), &why);
  ASSERT_NE(thumb, nullptr) << why;
  EXPECT_EQ(thumb->Width(), 16);
  EXPECT_EQ(thumb->Height(), 8);
  const TCorpusRgb rgb = CorpusRgbOf(*thumb);
  EXPECT_TRUE(AllPixelsAre(rgb, 0) || AllPixelsAre(rgb, 255));

  // Without a second directory nothing is kept.
  TImageIO none;
  std::vector<uint8_t> single = hostileExif;
  std::fill(single.begin() + 8 + 2 + 12, single.begin() + 8 + 2 + 12 + 4, 0);
  ASSERT_FALSE(LoadBytes(WithExif(plain, single), Kind::Jpeg, &none).aborted);
  EXPECT_TRUE(none.Params().ExifPresent);
  EXPECT_TRUE(none.Params().ExifThumbnailBlock.empty());
  EXPECT_EQ(DecodeExifThumbnail(none.Params(), &why), nullptr);
}

// ---- JPEG 2000 ----

std::vector<uint8_t> NoisyJ2k(uint32_t size, bool jp2) {
  return EncodeJ2kImage(size, size, {{}, {}, {}}, OPJ_CLRSPC_SRGB, jp2, [](int c, uint32_t x, uint32_t y) {
    return static_cast<int32_t>((x * 2654435761u ^ y * 40503u ^ c * 977u) >> 7 & 0xFF);
  });
}

// A tiny codestream whose SIZ claims a huge image is refused before
// OpenJPEG allocates its planes: 4 bytes a sample plus the image must fit
// the allowance of its few bytes.
TEST(HostileJpeg, J2kSizesTheDataCannotJustifyAreRefused) {
  struct Case {
    uint32_t width, height;
    const char* refusal;  // null: loads
  } cases[] = {
      {16, 16, nullptr},
      {203, 2097304, "more than its data can justify"},
      {4096, 4096, "more than its data can justify"},
      {60000, 60000, "more than the limit"},
  };
  const std::vector<uint8_t> base =
      EncodeJ2kImage(16, 16, {{}, {}, {}}, OPJ_CLRSPC_SRGB, false, [](int, uint32_t, uint32_t) { return 3; });
  ASSERT_FALSE(base.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    std::vector<uint8_t> file = base;
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put32(8, c.width);
    put32(12, c.height);
    put32(24, c.width);
    put32(28, c.height);
    const Outcome got = LoadBytes(file, Kind::J2k);
    EXPECT_LE(got.peak, PxAllowedBytesFor(static_cast<int64_t>(file.size())));
    if (c.refusal) {
      EXPECT_TRUE(got.aborted);
      EXPECT_TRUE(Contains(got.error, c.refusal)) << got.error;
      EXPECT_TRUE(got.rgb.pixels.empty());
      continue;
    }
    ASSERT_FALSE(got.aborted) << got.error;
    EXPECT_EQ(got.warning, "");
    // OpenJPEG's planes (4 bytes a sample, 3 components) were counted.
    EXPECT_GE(got.peak, int64_t{c.width} * c.height * 12);
  }
}

// A file cut in its tile data is decoded from what is there and the load
// says so; the whole one loads clean. Cut right after its first tile-part
// header it has no tile data at all, and nothing vouches for the picture.
TEST(HostileJpeg, CutJ2kFilesLoadWithAWarning) {
  for (bool jp2 : {false, true}) {
    SCOPED_TRACE(jp2 ? "JP2" : "codestream");
    const std::vector<uint8_t> whole = NoisyJ2k(64, jp2);
    ASSERT_GT(whole.size(), 4000u);
    const Kind kind = jp2 ? Kind::Jp2 : Kind::J2k;
    const Outcome full = LoadBytes(whole, kind);
    ASSERT_FALSE(full.aborted) << full.error;
    EXPECT_EQ(full.warning, "");
    for (double keep : {0.6, 0.9}) {
      SCOPED_TRACE(keep);
      const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * keep));
      const Outcome got = LoadBytes(cut, kind);
      ASSERT_FALSE(got.aborted) << got.error;
      EXPECT_FALSE(got.warning.empty());
      EXPECT_EQ(got.rgb.width, 64);
      EXPECT_NE(got.rgb.pixels, full.rgb.pixels);
      EXPECT_LE(got.peak, PxAllowedBytesFor(static_cast<int64_t>(cut.size())));
    }
    size_t sot = 0;
    while (sot + 1 < whole.size() && !(whole[sot] == 0xFF && whole[sot + 1] == 0x90)) ++sot;
    ASSERT_LT(sot + 14, whole.size());
    const Outcome bare = LoadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + sot + 14), kind);
    EXPECT_TRUE(bare.aborted);
    EXPECT_TRUE(Contains(bare.error, "holds no picture data")) << bare.error;
    EXPECT_TRUE(bare.rgb.pixels.empty());
  }
}

}  // namespace
