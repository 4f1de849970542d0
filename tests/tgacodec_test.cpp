// The Targa reader and writer on small hand-built files: origins and pixel
// order, depths, colour maps, run-length packets, alpha, the extension area
// and footer, the content test, and the headers the writer produces.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/pxdate.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/raster/tgacodec.h"
#include "formats/raster/tgaextension.h"
#include "rastercodec_util.h"
#include "scratchdir.h"

namespace {

// Describes a Targa file field by field, with nothing checked for consistency, so broken files can
// be built as well. The defaults give a 2 x 2 uncompressed 24-bit picture, bottom row first,
// without a colour map; pixels must be supplied.
struct TgaSpec {
  uint8_t type = 2, depth = 24, descriptor = 0;
  uint16_t width = 2, height = 2;
  std::string id;
  uint8_t mapEntryBits = 0;
  uint16_t mapFirst = 0;
  std::vector<uint8_t> map;  // raw entries
  uint16_t mapLength = 0;
  uint8_t mapType = 0xFF;  // 0xFF: 1 when there is a map, else 0
  std::vector<uint8_t> pixels;  // as stored
};

// Lays out the 18 header bytes in file order, low byte first for 16-bit fields, followed by
// identification text, colour map and pixels. Lengths come from the spec and not from the map or
// pixel data, except that of the identification text.
std::vector<uint8_t> BuildTga(const TgaSpec& s) {
  // An explicit map type wins; otherwise it follows from mapLength. A test that wants a map type
  // without entries has to set it itself.
  const uint8_t mapType = s.mapType != 0xFF ? s.mapType : s.mapLength ? 1 : 0;
  std::vector<uint8_t> f = {static_cast<uint8_t>(s.id.size()), mapType, s.type};
  PutLe(f, s.mapFirst, 2);
  PutLe(f, s.mapLength, 2);
  f.push_back(s.mapEntryBits);
  // Four zero bytes cover the horizontal and vertical image origin.
  PutLe(f, 0, 4);
  PutLe(f, s.width, 2);
  PutLe(f, s.height, 2);
  f.push_back(s.depth);
  f.push_back(s.descriptor);
  f.insert(f.end(), s.id.begin(), s.id.end());
  f.insert(f.end(), s.map.begin(), s.map.end());
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  return f;
}

// Decodes bytes from memory into l, where outcome records an abort and its message. The caller
// must check outcome before relying on the pixels. at places the start of the picture inside the
// stream.
void Load(const std::vector<uint8_t>& bytes, LoadedImage& l, int64_t at = 0) {
  TPxMemoryStream s(bytes.data(), bytes.size());
  s.SetPosition(at);
  ReadTga(s, l.buffer, l.params, false, l.mask, false, l.outcome.pr, 0);
}

// Returns the whole stream, lead bytes included, so offsets into the result must add lead. p is
// not const because WriteTga may change it; one test below reads TgaCompressed back after saving.
std::vector<uint8_t> Save(TPxBitmap& b, TIOParams& p, const TPxMask* alpha = nullptr, size_t lead = 0) {
  TPxMemoryStream s;
  // The filler is 0xEE, so code that took the stream's start for the start of the picture would
  // meet bytes that make no sense as a header.
  std::vector<uint8_t> zeros(lead, 0xEE);
  s.Write(zeros.data(), zeros.size());
  CodecOutcome o;
  WriteTga(s, b, p, alpha, o.pr);
  EXPECT_FALSE(o.aborted) << o.message;
  return s.Bytes();
}

// A 3 x 2 picture of six colours, stored in each of the four orders.
TEST(TgaRead, OriginsAndPixelOrderMapOntoTheSameRows) {
  const Rgb3 pic[2][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{9, 8, 7}, {1, 2, 3}, {200, 100, 50}}};
  for (uint8_t descriptor : {0x00, 0x20, 0x10, 0x30}) {
    // Bit 0x20 says the top row is stored first, bit 0x10 that each row runs from right to left.
    const bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;
    TgaSpec s;
    s.width = 3;
    s.descriptor = descriptor;
    for (int i = 0; i < 2; ++i) {
      // i counts rows as stored. Without the top-down bit the first stored row is the bottom one,
      // so i = 0 takes picture row 1.
      const int y = topDown ? i : 1 - i;
      for (int k = 0; k < 3; ++k) {
        const Rgb3 c = pic[y][rightToLeft ? 2 - k : k];
        // Targa stores blue, green, red.
        s.pixels.insert(s.pixels.end(), {c.b, c.g, c.r});
      }
    }
    LoadedImage l;
    Load(BuildTga(s), l);
    ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(RgbAt(l.buffer, x, y), pic[y][x]) << "descriptor " << int(descriptor);
  }
}

TEST(TgaRead, AlphaOfThirtyTwoBitPixelsBecomesTheMaskOnlyWithAlphaBits) {
  // The low four bits of the descriptor give the number of alpha bits. 0x08 declares eight, 0x00
  // none, and 0x38 declares eight together with both origin bits; in a picture one row high only
  // the right-to-left bit has an effect.
  for (uint8_t descriptor : {0x08, 0x00, 0x38}) {
    TgaSpec s;
    s.depth = 32;
    s.width = 2;
    s.height = 1;
    s.descriptor = descriptor;
    s.pixels = {1, 2, 3, 0, 4, 5, 6, 128};
    LoadedImage l;
    Load(BuildTga(s), l);
    ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
    const bool reversed = descriptor & 0x10;
    EXPECT_EQ(RgbAt(l.buffer, reversed ? 1 : 0, 0), (Rgb3{3, 2, 1}));
    if (!(descriptor & 0x08)) {
      // Without declared alpha bits the fourth byte is ignored, although the same values 0 and 128
      // are in the file.
      EXPECT_EQ(l.mask, nullptr);
      continue;
    }
    ASSERT_NE(l.mask, nullptr);
    EXPECT_EQ(l.mask->GetMaskPixel(reversed ? 1 : 0, 0), 0);
    EXPECT_EQ(l.mask->GetMaskPixel(reversed ? 0 : 1, 0), 128);
  }
}

// 32-bit run-length pixels with 8 alpha bits in each of the four origins:
// rows and columns land where the origin bits say, alpha with them, also
// when a packet runs on from one row into the next; Pillow agrees.
TEST(TgaRead, ThirtyTwoBitRunLengthPixelsFollowTheOrigin) {
  const int w = 4, h = 3;
  // Blue depends on the column and green on the row, so a pixel that lands in the wrong place is
  // noticed. Column 3 is opaque and elsewhere alpha follows the row: pixel (1, 2) is blue 10,
  // green 100, red 199, alpha 120.
  auto pixel = [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(10 * x), uint8_t(50 * y), uint8_t(200 - x), uint8_t(x == 3 ? 255 : 60 * y)}; };
  for (uint8_t descriptor : {0x08, 0x18, 0x28, 0x38}) {
    SCOPED_TRACE(testing::Message() << "descriptor " << int(descriptor));
    const bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;
    std::vector<std::array<uint8_t, 4>> stored;  // blue, green, red, alpha in file order
    for (int i = 0; i < h; ++i)
      for (int k = 0; k < w; ++k) stored.push_back(pixel(rightToLeft ? w - 1 - k : k, topDown ? i : h - 1 - i));
    TgaSpec s;
    s.type = 10;
    s.depth = 32;
    s.width = w;
    s.height = h;
    s.descriptor = descriptor;
    // Raw packets of 3 pixels: every one but the first crosses into the next row.
    for (size_t i = 0; i < stored.size(); i += 3) {
      // A packet byte below 0x80 means value + 1 raw pixels, here 2 + 1 = 3. The 12 pixels divide
      // into four packets; stored pixels 3 to 5 begin in the first row of four and end in the
      // second.
      s.pixels.push_back(2);
      for (size_t k = i; k < i + 3; ++k) s.pixels.insert(s.pixels.end(), stored[k].begin(), stored[k].end());
    }
    const std::vector<uint8_t> file = BuildTga(s);
    LoadedImage l;
    Load(file, l);
    ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
    ASSERT_NE(l.mask, nullptr);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto want = pixel(x, y);
        // want is in file order, blue first, so its indexes are reversed for Rgb3.
        EXPECT_EQ(RgbAt(l.buffer, x, y), (Rgb3{want[2], want[1], want[0]})) << x << "," << y;
        EXPECT_EQ(l.mask->GetMaskPixel(x, y), want[3]) << x << "," << y;
      }
    ScratchDir dir;
    const std::filesystem::path path = dir / "origin.tga";
    // The reference decoder takes a path, so the bytes go to a real file. The stream is a
    // temporary, which closes it before the decoder opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    DecodedFile ours;
    TakePixels(l.buffer, l.mask.get(), ours);
    RgbaImage pil;
    ASSERT_TRUE(ReferenceDecode("pil", path, pil));
    EXPECT_TRUE(MatchesAnyReference(ours, {pil}));
  }
}

TEST(TgaRead, DepthsAndColourMaps) {
  struct Case {
    const char* name;
    TgaSpec spec;
    Rgb3 first, second;
    TPixelFormat format;
  };
  // Makes a picture two pixels wide, the default width, and one row high, so first and second
  // cover all of it.
  auto spec = [](uint8_t type, uint8_t depth, std::vector<uint8_t> pixels) {
    TgaSpec s;
    s.type = type;
    s.depth = depth;
    s.height = 1;
    s.pixels = std::move(pixels);
    return s;
  };
  std::vector<Case> cases;
  cases.push_back({"grey 8", spec(3, 8, {0, 200}), {0, 0, 0}, {200, 200, 200}, px24bgr});
  // The words are 0x7C1F and 0x03E0, with five bits each for red, green and blue from the top
  // down. The first has red and blue at 31, the second green at 31, and 31 must widen to 255, not
  // to 31 * 8 = 248.
  cases.push_back({"555 words widen to full intensity", spec(2, 16, {0x1F, 0x7C, 0xE0, 0x03}), {255, 0, 255},
                   {0, 255, 0}, px24bgr});
  // Index 1 comes first in the pixels, so the second entry, stored as blue 40, green 50, red 60,
  // is the first colour.
  TgaSpec mapped = spec(1, 8, {1, 0});
  mapped.mapLength = 2;
  mapped.mapEntryBits = 24;
  mapped.map = {10, 20, 30, 40, 50, 60};
  cases.push_back({"mapped 8 with 24-bit entries", mapped, {60, 50, 40}, {30, 20, 10}, px24bgr});
  TgaSpec mapped16 = spec(1, 8, {5, 6});
  // Stored indexes count from mapFirst: 5 is the first entry, 0x7C00 or red, and 6 the second,
  // 0x001F or blue.
  mapped16.mapFirst = 5;
  mapped16.mapLength = 2;
  mapped16.mapEntryBits = 16;
  mapped16.map = {0x00, 0x7C, 0x1F, 0x00};
  cases.push_back({"mapped with first entry 5, 16-bit entries", mapped16, {255, 0, 0}, {0, 0, 255}, px24bgr});
  // 0x40 is 01000000 in binary. The highest bit is the leftmost pixel, so the picture reads 0,
  // then 1.
  TgaSpec bits = spec(3, 1, {0x40});
  cases.push_back({"1-bit grey", bits, {0, 0, 0}, {255, 255, 255}, px1bit});
  TgaSpec bitsMapped = spec(1, 1, {0x40});
  bitsMapped.mapLength = 2;
  bitsMapped.mapEntryBits = 24;
  bitsMapped.map = {0, 0, 255, 255, 0, 0};
  // The same bits as in the case before, but a one-bit black and white buffer could not hold red
  // and blue, so the result must be 24-bit.
  cases.push_back({"1-bit with a red and blue map keeps its colours", bitsMapped, {255, 0, 0}, {0, 0, 255}, px24bgr});
  // The byte 0x21 holds index 2 for the left pixel and index 1 for the right.
  TgaSpec nibbles = spec(1, 4, {0x21});
  nibbles.mapLength = 3;
  nibbles.mapEntryBits = 24;
  nibbles.map = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  cases.push_back({"4-bit high nibble first", nibbles, {2, 2, 2}, {1, 1, 1}, px24bgr});
  // Each pixel is a grey byte followed by an alpha byte. The second has alpha 0 and must still
  // keep its grey of 99.
  cases.push_back({"grey with alpha", spec(3, 16, {77, 255, 99, 0}), {77, 77, 77}, {99, 99, 99}, px24bgr});
  TgaSpec emptyMap = spec(2, 24, {1, 2, 3, 4, 5, 6});
  emptyMap.mapType = 1;  // a colour map of no entries
  cases.push_back({"true colour with an empty colour map", emptyMap, {3, 2, 1}, {6, 5, 4}, px24bgr});
  for (const Case& c : cases) {
    LoadedImage l;
    Load(BuildTga(c.spec), l);
    ASSERT_FALSE(l.outcome.aborted) << c.name << ": " << l.outcome.message;
    EXPECT_EQ(l.buffer.PixelFormat(), c.format) << c.name;
    EXPECT_EQ(RgbAt(l.buffer, 0, 0), c.first) << c.name;
    EXPECT_EQ(RgbAt(l.buffer, 1, 0), c.second) << c.name;
  }
}

TEST(TgaRead, GreyWithoutColourMapSetsGrayscale) {
  TgaSpec s;
  s.type = 3;
  s.depth = 8;
  s.pixels = {1, 2, 3, 4};
  LoadedImage l;
  Load(BuildTga(s), l);
  ASSERT_FALSE(l.outcome.aborted);
  // The reader reports how the file was stored through the parameters, even though the pixels it
  // hands back for grey files are 24-bit.
  EXPECT_TRUE(l.params.TgaGrayscale);
  EXPECT_EQ(l.params.SampleBits, 8);
  EXPECT_EQ(l.params.SampleCount, 1);
}

// Packets may run on past a row's end; both readings of the data agree.
TEST(TgaRead, RunLengthPacketsAcrossRowEnds) {
  TgaSpec s;
  s.type = 11;
  s.depth = 8;
  s.width = 3;
  s.height = 2;
  // Top row first, so the packets below fill row 0 before row 1.
  s.descriptor = 0x20;
  // 0x83 has the high bit set and repeats the next byte 0x83 - 0x80 + 1 = 4 times; 0x01 announces
  // two raw pixels. Together that is 6, exactly 3 x 2.
  s.pixels = {0x83, 7, 0x01, 8, 9};  // run of 4 (row 0 and one of row 1), raw 2
  LoadedImage l;
  Load(BuildTga(s), l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  const uint8_t want[2][3] = {{7, 7, 7}, {7, 8, 9}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(RgbAt(l.buffer, x, y).r, want[y][x]) << x << "," << y;
  EXPECT_TRUE(l.params.TgaCompressed);
}

TEST(TgaRead, BadFilesAbortWithAMessage) {
  TgaSpec good;
  // 2 x 2 pixels of 3 bytes need 12 bytes. Each case starts from this valid file and spoils one
  // thing.
  good.pixels.assign(12, 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* message;
  };
  std::vector<Case> cases;
  TgaSpec s = good;
  s.type = 4;
  cases.push_back({"type 4", BuildTga(s), "type 4"});
  s = good;
  s.depth = 15;
  cases.push_back({"depth 15", BuildTga(s), "15 bits"});
  std::vector<uint8_t> cut = BuildTga(good);
  cut.resize(cut.size() - 4);
  cases.push_back({"raw data cut", cut, "ends before its image is complete"});
  s = good;
  s.type = 10;
  // 0x81 repeats one pixel twice, then 0x05 promises six raw pixels with a single byte left to
  // read. Only two of the four pixels can be completed.
  s.pixels = {0x81, 1, 2, 3, 0x05, 1};
  cases.push_back({"packet data cut", BuildTga(s), "ends before its image is complete"});
  cases.push_back({"header cut", std::vector<uint8_t>(10, 2), "too short"});
  s = good;
  s.id = "abc";
  std::vector<uint8_t> idCut = BuildTga(s);
  // The header takes 18 bytes, so 20 leaves two of the three identification characters.
  idCut.resize(20);
  cases.push_back({"identification cut", idCut, "identification field"});
  s = good;
  // 60000 x 60000 pixels of 3 bytes would need 10.8 billion bytes against 12 in the file. The case
  // only asks for an abort whose message mentions Targa.
  s.width = s.height = 60000;
  cases.push_back({"huge picture with few bytes", BuildTga(s), "Targa"});
  s = good;
  s.type = 9;
  s.depth = 4;
  cases.push_back({"run-length 4-bit", BuildTga(s), "not supported"});
  for (const Case& c : cases) {
    LoadedImage l;
    Load(c.file, l);
    EXPECT_TRUE(l.outcome.aborted) << c.name;
    EXPECT_NE(l.outcome.message.find(c.message), std::string::npos) << c.name << ": " << l.outcome.message;
  }
}

TEST(TgaRead, ExtensionAreaFillsTheRecordAndItsAbsenceTheDefaults) {
  TgaSpec s;
  s.pixels.assign(12, 0);
  s.id = "picture";
  // First load: a file without footer, which must give the defaults. The identification text still
  // arrives, since it belongs to the header area and not to the extension.
  LoadedImage plain;
  Load(BuildTga(s), plain);
  ASSERT_FALSE(plain.outcome.aborted);
  EXPECT_EQ(plain.params.TgaAuthor, "");
  EXPECT_EQ(plain.params.TgaAspectRatio, 1.0);
  EXPECT_EQ(plain.params.TgaGamma, 2.2);
  EXPECT_EQ(plain.params.TgaImageId, "picture");
  EXPECT_EQ(plain.params.TgaDateTime, TodayInDays());

  std::vector<uint8_t> file = BuildTga(s);
  // The extension area begins where the plain file ended, and this offset goes into the footer so
  // that the reader can find it.
  const size_t at = file.size();
  file.resize(at + kTgaExtensionSize, 0);
  std::memcpy(&file[at + 2], "A. Painter", 10);
  // Text at offset 379 is what the reader returns in TgaComments.
  std::memcpy(&file[at + 379], "job", 3);
  // Stored order is month, day, year, hour, minute, second, each as a 16-bit value with the low
  // byte first.
  const uint16_t date[6] = {2, 29, 2024, 13, 5, 30};
  for (int k = 0; k < 6; ++k) {
    file[at + 367 + 2 * k] = static_cast<uint8_t>(date[k]);
    file[at + 368 + 2 * k] = static_cast<uint8_t>(date[k] >> 8);
  }
  file[at + 471] = 10, file[at + 472] = 20, file[at + 473] = 30;
  file[at + 474] = 3, file[at + 476] = 2;    // aspect 3/2
  file[at + 478] = 0, file[at + 480] = 5;    // gamma 0/5 keeps the default
  std::vector<uint8_t> footer(kTgaFooterSize);
  BuildTgaFooter(static_cast<uint32_t>(at), footer.data());
  file.insert(file.end(), footer.begin(), footer.end());
  LoadedImage l;
  Load(file, l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  EXPECT_EQ(l.params.TgaAuthor, "A. Painter");
  EXPECT_EQ(l.params.TgaComments, "job");
  // A date is a day number plus the fraction of the day: 13:05:30 is 47130 seconds of 86400.
  EXPECT_DOUBLE_EQ(l.params.TgaDateTime, DateToDays(2024, 2, 29) + (13 * 3600 + 5 * 60 + 30) / 86400.0);
  EXPECT_EQ(l.params.TgaKeyColor, MakeRGB(10, 20, 30));
  EXPECT_DOUBLE_EQ(l.params.TgaAspectRatio, 1.5);
  EXPECT_DOUBLE_EQ(l.params.TgaGamma, 2.2);

  // 29 February of a year that has none is no date: today's stays.
  file[at + 367 + 4] = static_cast<uint8_t>(2023 & 0xFF);
  // The year is the third 16-bit value of the date, so it sits 4 and 5 bytes into it. Only the
  // year changes; month and day stay at 2 and 29.
  file[at + 367 + 5] = static_cast<uint8_t>(2023 >> 8);
  LoadedImage bad;
  Load(file, bad);
  EXPECT_EQ(bad.params.TgaDateTime, TodayInDays());
}

TEST(TgaDetect, PlausibleHeadersButNoPnmSignature) {
  TgaSpec s;
  std::vector<uint8_t> good = BuildTga(s);
  // The default spec has no pixels and so gives just the 18 header bytes; padding leaves some data
  // behind the header.
  good.resize(40, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool tga;
  };
  std::vector<Case> cases = {{"true colour", good, true}};
  std::vector<uint8_t> v = good;
  v[2] = 5;
  cases.push_back({"type 5", v, false});
  v = good;
  v[16] = 12;
  cases.push_back({"depth 12", v, false});
  v = good;
  v[1] = 2;
  cases.push_back({"colour map type 2", v, false});
  // "P6" and a line feed: type 10 and a plausible depth would pass the header checks.
  v = good;
  v[0] = 'P', v[1] = '6', v[2] = '\n';
  cases.push_back({"P6 and a line feed", v, false});
  v = good;
  // The first byte alone must not rule a file out: 'P' is also a valid identification length of
  // 80, and here no digit follows it.
  v[0] = 'P', v[1] = 1, v[2] = 10;
  cases.push_back({"starts with P but is no PNM", v, true});
  // One byte less than a full header.
  cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.begin() + 17), false});
  for (const Case& c : cases) {
    TPxMemoryStream st(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(IsTga(st), c.tga) << c.name;
  }
}

// Fills b with diagonal bands, three equal pixels wide, which gives run-length coding something to
// pack. Some products exceed 255 and wrap, but k * 37 stays distinct modulo 256 because 37 is odd,
// so the picture does have that many different colours if it is large enough.
TPxBitmap& Picture(TPxBitmap& b, int w, int h, int colours) {
  b.AllocateImage(w, h, px24bgr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int k = (x / 3 + y) % colours;
      SetPixel(b, x, y, {uint8_t(k * 37), uint8_t(255 - k * 20), uint8_t(k * 11)});
    }
  return b;
}

TEST(TgaWrite, EightBitCompressedIsTypeNineWithAFullColourMap) {
  TPxBitmap b;
  Picture(b, 20, 4, 5);
  TIOParams p;
  p.SampleBits = 8;
  p.SampleCount = 1;
  p.TgaCompressed = true;
  p.TgaImageId = "id";
  const std::vector<uint8_t> f = Save(b, p);
  EXPECT_EQ(f[0], 3);  // "id" and its zero byte
  EXPECT_EQ(f[1], 1);
  EXPECT_EQ(f[2], 9);
  // The map is written with all 256 entries, although the picture has only five colours.
  EXPECT_EQ(GetLe(f, 5, 2), 256u);
  EXPECT_EQ(f[7], 24);
  EXPECT_EQ(f[16], 8);
  // Top row first, no alpha bits.
  EXPECT_EQ(f[17], 0x20);
  LoadedImage l;
  Load(f, l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(RgbAt(l.buffer, x, y), RgbAt(b, x, y));
}

TEST(TgaWrite, AlphaDecidesBetweenTwentyFourAndThirtyTwoBits) {
  TPxBitmap b;
  Picture(b, 6, 3, 4);
  TIOParams p;
  TPxMask alpha;
  alpha.AllocateMask(6, 3, 8);
  alpha.FillMask(255);
  // With the flag cleared the writer has to look at the values to find that the mask adds nothing,
  // and then drops to 24 bits.
  alpha.IsFull = false;  // not known to be full, but every value is 255
  std::vector<uint8_t> f = Save(b, p, &alpha);
  EXPECT_EQ(f[16], 24);
  EXPECT_EQ(f[2], 10);
  // A single value other than 255 is enough to need the fourth byte.
  alpha.SetMaskPixel(4, 1, 9);
  f = Save(b, p, &alpha);
  EXPECT_EQ(f[16], 32);
  EXPECT_EQ(f[17], 0x28);
  EXPECT_EQ(f[2], 2);  // 32 bits are never compressed
  // The writer corrects the caller's parameters to what it really wrote, which is why the same p
  // gave type 10 above and type 2 here.
  EXPECT_FALSE(p.TgaCompressed);
  LoadedImage l;
  Load(f, l);
  ASSERT_NE(l.mask, nullptr);
  EXPECT_EQ(l.mask->GetMaskPixel(4, 1), 9);
  EXPECT_EQ(l.mask->GetMaskPixel(3, 1), 255);
  EXPECT_EQ(RgbAt(l.buffer, 4, 1), RgbAt(b, 4, 1));
}

TEST(TgaWrite, ExtensionAreaAndFooterPointFromTheStartOfTheData) {
  TPxBitmap b;
  Picture(b, 3, 2, 2);
  TIOParams p;
  p.TgaAspectRatio = 1.5;
  // Ratios are stored as two 16-bit numbers, normally over 10000, as with 1.5 = 15000 / 10000. As
  // 125000 exceeds 65535, this one must use a smaller divisor: 12500 / 1000.
  p.TgaGamma = 12.5;  // 125000 does not fit in 16 bits
  // The field holds 40 characters and a closing zero, so 20 of these 60 are cut off.
  p.TgaAuthor = std::string(60, 'a');
  // Half a day is noon, checked below as hour 12.
  p.TgaDateTime = DateToDays(2001, 7, 4) + 0.5;
  const size_t lead = 7;
  const std::vector<uint8_t> f = Save(b, p, nullptr, lead);
  const size_t footer = f.size() - kTgaFooterSize;
  // The signature starts 8 bytes into the footer, after two 32-bit offsets. Reading it as a C
  // string relies on the zero byte that ends it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[footer + 8])), "TRUEVISION-XFILE.");
  const uint32_t offset = GetLe(f, footer, 4);
  // The stored offset leaves the lead bytes out, and the extension area ends exactly where the
  // footer begins.
  EXPECT_EQ(lead + offset + kTgaExtensionSize, footer);
  const size_t a = lead + offset;
  EXPECT_EQ(GetLe(f, a + 474, 2), 15000u);
  EXPECT_EQ(GetLe(f, a + 476, 2), 10000u);
  EXPECT_EQ(GetLe(f, a + 478, 2), 12500u);
  EXPECT_EQ(GetLe(f, a + 480, 2), 1000u);
  EXPECT_EQ(f[a + 2 + 39], 'a');
  EXPECT_EQ(f[a + 2 + 40], 0);
  EXPECT_EQ(GetLe(f, a + 367, 2), 7u);
  EXPECT_EQ(GetLe(f, a + 369, 2), 4u);
  EXPECT_EQ(GetLe(f, a + 371, 2), 2001u);
  EXPECT_EQ(GetLe(f, a + 373, 2), 12u);
  LoadedImage l;
  // Starting at lead, the reader must add the same base to the footer's offset; taken from the
  // start of the stream it would point 7 bytes too early.
  Load(f, l, lead);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  EXPECT_EQ(l.params.TgaAuthor, std::string(40, 'a'));
  EXPECT_DOUBLE_EQ(l.params.TgaDateTime, p.TgaDateTime);
  EXPECT_DOUBLE_EQ(l.params.TgaGamma, 12.5);
}

// Each depth the writer makes reads back with the pixels it was given.
TEST(TgaWrite, EveryDepthReadsBack) {
  struct Case {
    int bits, count;
    bool compressed, grey;
  } cases[] = {{1, 1, false, false}, {4, 1, false, false}, {8, 1, true, false}, {8, 1, false, true},
               {8, 3, true, false}, {8, 3, false, false}};
  for (const Case& c : cases) {
    TPxBitmap b;
    // The colour count stays within each depth: 2 for one bit, 9 for the 16 values of four bits,
    // 40 for the rest. A width of 131 leaves a partly filled last byte at one and four bits, and
    // exceeds the 128 pixels a single packet can hold.
    Picture(b, 131, 3, c.bits == 1 ? 2 : c.bits == 4 ? 9 : 40);
    if (c.grey) b.ConvertPixelFormat(px8grey), b.ConvertPixelFormat(px24bgr);
    TIOParams p;
    p.SampleBits = c.bits;
    p.SampleCount = c.count;
    p.TgaCompressed = c.compressed;
    p.TgaGrayscale = c.grey;
    TPxBitmap src;
    src.CopyFrom(b);
    // The comparison uses src and not b, because the reduction to one bit may change colours
    // before the writer sees them, and that is not what is tested here.
    if (c.bits == 1) src.ConvertPixelFormat(px1bit);
    LoadedImage l;
    Load(Save(src, p), l);
    ASSERT_FALSE(l.outcome.aborted) << c.bits << ": " << l.outcome.message;
    EXPECT_EQ(l.params.TgaGrayscale, c.grey);
    int wrong = 0;
    // Mismatches are counted and checked once, so a broken depth gives one message instead of up
    // to 393.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 131; ++x) wrong += !(RgbAt(l.buffer, x, y) == RgbAt(src, x, y));
    EXPECT_EQ(wrong, 0) << "bits " << c.bits << " count " << c.count;
  }
}

}  // namespace
