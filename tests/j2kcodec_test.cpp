// The JPEG 2000 reader and writer on images built through OpenJPEG: the
// signature tests, grey, RGB and YCbCr decoding with subsampling, precision
// reduction and signed samples, refused colour spaces and sizes, cut-off
// data, and what the writer puts into the codestream for each setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/imageio.h"
#include "j2ktest_util.h"
#include "scratchdir.h"

namespace {

// Checks the codec from both sides against values computed in the test itself. For reading, a
// lambda gives the sample at each position, the bytes encoded from it go through J2kRun::Load, and
// the loaded pixels are compared with the same lambda put through the expected conversion. For
// writing, a buffer is saved, header fields are picked out of the raw bytes with ReadCod and
// ReadSiz, and the file is usually loaded back and compared with its source. J2kRun ties the abort
// flag, message and warning to the progress record, so each load or save takes a new one and
// starts without leftovers from another case.
std::vector<uint8_t> GreyCodestream(uint32_t w, uint32_t h, uint32_t prec,
                                    const std::function<int32_t(uint32_t, uint32_t)>& v) {
  return EncodeJ2kImage(w, h, {{1, 1, prec}}, OPJ_CLRSPC_GRAY, false, [&](int, uint32_t x, uint32_t y) { return v(x, y); });
}

TEST(J2kSignature, RecognisesBothContainersAndRestoresThePosition) {
  // GreyCodestream encodes without the JP2 container, so these real encoder bytes must be accepted
  // by the codestream test and rejected by the JP2 one.
  const std::vector<uint8_t> jp2 = GreyCodestream(4, 4, 8, [](uint32_t, uint32_t) { return 7; });
  struct Case {
    std::vector<uint8_t> bytes;
    bool isJp2, isJ2k;
  } cases[] = {
      {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 135, 10, 0, 0}, true, false},
      {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 135}, false, false},  // cut inside the box
      {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 135, 11}, false, false},
      {{0xFF, 0x4F, 0xFF, 0x51}, false, true},
      {{0xFF, 0x4F, 0xFF, 0x52}, false, false},  // SOC not followed by SIZ
      {{0xFF, 0x4F, 0xFF}, false, false},
      {jp2, false, true},
  };
  for (const Case& c : cases) {
    // Three unrelated bytes come first and the probes start at position 3. A probe that looked at
    // the start of the stream, or went back to 0 afterwards, would fail here.
    std::vector<uint8_t> framed = {1, 2, 3};
    framed.insert(framed.end(), c.bytes.begin(), c.bytes.end());
    TPxMemoryStream s(framed.data(), framed.size());
    s.SetPosition(3);
    EXPECT_EQ(IsJp2Stream(s), c.isJp2);
    EXPECT_EQ(s.Position(), 3);
    EXPECT_EQ(IsJ2kCodestream(s), c.isJ2k);
    EXPECT_EQ(s.Position(), 3);
  }
}

TEST(J2kRead, TwelveBitGreyCodestreamKeepsTheTopEightBits) {
  auto sample = [](uint32_t x, uint32_t y) { return static_cast<int32_t>((x * 97 + y * 331) % 4096); };
  J2kRun r;
  r.Load(GreyCodestream(37, 21, 12, sample));
  ASSERT_FALSE(r.aborted) << r.message;
  EXPECT_EQ(r.params.SampleBits, 12);
  EXPECT_EQ(r.params.SampleCount, 1);
  EXPECT_EQ(r.params.ImageWidth, 37);
  EXPECT_EQ(r.params.ImageHeight, 21);
  ASSERT_EQ(r.buffer.PixelFormat(), px24bgr);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 37; ++x) {
      // Twelve bits lose their low four: the sample at (1,1) is 97 + 331 = 428, and 428 >> 4 gives
      // 26. Rounding up to 27 would fail.
      const uint8_t v = static_cast<uint8_t>(sample(x, y) >> 4);
      ASSERT_EQ(PixelAt(r.buffer, x, y), (TColorRec{v, v, v})) << x << "," << y;
    }
}

// Precisions below and above 8 bits, signed and unsigned: the pixel is the
// top 8 bits of the sample made unsigned.
TEST(J2kRead, ReducesEveryPrecisionToItsTopEightBits) {
  // Signed samples are first raised by half their range: 12-bit -1 becomes 2047, and 2047 >> 4 is
  // 127. Samples under 8 bits are shifted up, not stretched, so the largest 4-bit value 15 gives
  // 240 and not 255.
  struct Case {
    uint32_t prec;
    bool sgnd;
    int32_t sample;
    uint8_t pixel;
  } cases[] = {
      {8, false, 200, 200}, {4, false, 15, 240},  {4, false, 1, 16},      {2, false, 3, 192},
      {9, false, 511, 255}, {9, false, 257, 128}, {16, false, 0xABCD, 0xAB}, {8, true, -128, 0},
      {8, true, 127, 255},  {8, true, 0, 128},    {12, true, -1, 127},
  };
  for (const Case& c : cases) {
    J2kRun r;
    r.Load(EncodeJ2kImage(3, 2, {{1, 1, c.prec, c.sgnd}}, OPJ_CLRSPC_GRAY, true,
                          [&](int, uint32_t, uint32_t) { return c.sample; }));
    ASSERT_FALSE(r.aborted) << c.prec << ": " << r.message;
    EXPECT_EQ(r.params.SampleBits, static_cast<int32_t>(c.prec));
    // The image is one flat value, so a single pixel is enough; (2,1) is the last one of the 3 x 2
    // picture.
    EXPECT_EQ(PixelAt(r.buffer, 2, 1), (TColorRec{c.pixel, c.pixel, c.pixel})) << c.prec << " " << c.sample;
  }
}

TEST(J2kRead, OneBitGreyLoadsAsABilevelBuffer) {
  // The pattern does not repeat every 8 columns, so a mistake in bit or byte order shows up.
  auto bit = [](uint32_t x, uint32_t y) { return static_cast<int32_t>((x * x + y) % 3 == 0); };
  J2kRun r;
  r.Load(GreyCodestream(19, 5, 1, bit));
  ASSERT_FALSE(r.aborted) << r.message;
  ASSERT_EQ(r.buffer.PixelFormat(), px1bit);
  EXPECT_EQ(r.params.SampleBits, 1);
  for (int y = 0; y < 5; ++y) {
    const uint8_t* row = r.buffer.RowPointer(y);
    // Pixels are packed with the leftmost in the highest bit: x = 10 is byte 1, bit 5. A width of
    // 19 leaves the third byte only partly used, which covers the row's tail.
    for (int x = 0; x < 19; ++x) EXPECT_EQ((row[x >> 3] >> (7 - (x & 7))) & 1, bit(x, y)) << x << "," << y;
  }
}

// Needed because the conversion can leave the byte range: luma 255 with Cr 255 gives red 255 + 178
// = 433.
int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The reader's YCbCr conversion, from the weights directly.
TColorRec YccToBgr(int y, int cb, int cr) {
  // The weights are float constants widened to double, so they carry float precision while the
  // arithmetic is done in double.
  const double kr = 0.299f, kb = 0.114f, kg = 0.587f;
  const double crR = 2 - 2 * kr, cbB = 2 - 2 * kb;
  // The chroma share is rounded to an integer before luma is added, which is what a table with one
  // entry per chroma value can give. For Cr 255 it is 1.402 x 127 = 178.05, so 178.
  const int r = Clamp(y + static_cast<int>(std::nearbyint(crR * (cr - 128))));
  const int b = Clamp(y + static_cast<int>(std::nearbyint(cbB * (cb - 128))));
  // Green takes two separately rounded shares. Rounding their sum once instead could differ by one
  // level from the tables. With Cr 255 and Cb 0 the result is y - 91 + 44.
  const int g = Clamp(y - static_cast<int>(std::nearbyint(kr * crR / kg * (cr - 128))) -
                      static_cast<int>(std::nearbyint(kb * cbB / kg * (cb - 128))));
  return TColorRec{uint8_t(b), uint8_t(g), uint8_t(r)};
}

TEST(J2kRead, YccTablesFollowTheWeights) {
  // The green tables hold their values with the minus sign included, so they are added to luma: Cr
  // above 128 gives a negative entry, Cb below 128 a positive one.
  const TJ2kYccTables& t = J2kYccTables();
  EXPECT_EQ(t.CrToR[128], 0);
  EXPECT_EQ(t.CrToR[255], 178);   // 1.402 x 127
  EXPECT_EQ(t.CrToR[0], -179);    // 1.402 x -128
  EXPECT_EQ(t.CbToB[255], 225);   // 1.772 x 127
  EXPECT_EQ(t.CrToG[255], -91);   // 0.714136 x 127
  EXPECT_EQ(t.CbToG[0], 44);      // 0.344136 x 128
}

// Chroma at half resolution in both directions (4:2:0) and in one (4:2:2),
// at odd sizes so the last column and row take the last chroma sample; in a
// JP2 file that says YCbCr and in a codestream, which says nothing.
TEST(J2kRead, SubsampledChromaIsRepeatedOverItsPixels) {
  auto sample = [](int c, uint32_t x, uint32_t y) {
    return static_cast<int32_t>(c == 0 ? (x * 23 + y * 7) % 256 : (c == 1 ? 40 + x * 30 + y : 220 - x * 9 - y * 13) % 256);
  };
  struct Case {
    uint32_t dx, dy;
    bool jp2;
  } cases[] = {{2, 2, true}, {2, 1, true}, {2, 2, false}, {1, 1, true}};
  for (const Case& c : cases) {
    // Only the chroma components are subsampled. At 2 x 2, the 9 x 7 image has 5 x 4 chroma
    // samples, so column 8 takes sample 8 / 2 = 4 and row 6 takes 6 / 2 = 3, the last of each.
    const std::vector<J2kComp> comps = {{1, 1, 8}, {c.dx, c.dy, 8}, {c.dx, c.dy, 8}};
    J2kRun r;
    r.Load(EncodeJ2kImage(9, 7, comps, OPJ_CLRSPC_SYCC, c.jp2, sample));
    ASSERT_FALSE(r.aborted) << r.message;
    EXPECT_EQ(r.params.SampleCount, 3);
    ASSERT_EQ(r.buffer.Width(), 9);
    ASSERT_EQ(r.buffer.Height(), 7);
    for (uint32_t y = 0; y < 7; ++y)
      for (uint32_t x = 0; x < 9; ++x)
        ASSERT_EQ(PixelAt(r.buffer, x, y),
                  YccToBgr(sample(0, x, y), sample(1, x / c.dx, y / c.dy), sample(2, x / c.dx, y / c.dy)))
            << c.dx << "x" << c.dy << (c.jp2 ? " jp2 " : " j2k ") << x << "," << y;
  }
}

// RGB with an alpha channel: the colour components are used, the alpha
// one is not.
TEST(J2kRead, RgbComponentsGoToRedGreenBlue) {
  // At any one pixel the components lie 80 apart, and the largest value is 160 + 55 + 15 = 230, so
  // nothing wraps and swapped channels cannot pass unnoticed. Component 0 is red, which TColorRec
  // holds last.
  auto sample = [](int c, uint32_t x, uint32_t y) { return static_cast<int32_t>((c * 80 + x * 11 + y * 5) % 256); };
  J2kRun r;
  r.Load(EncodeJ2kImage(6, 4, {{}, {}, {}}, OPJ_CLRSPC_SRGB, true, sample));
  ASSERT_FALSE(r.aborted) << r.message;
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x)
      ASSERT_EQ(PixelAt(r.buffer, x, y),
                (TColorRec{uint8_t(sample(2, x, y)), uint8_t(sample(1, x, y)), uint8_t(sample(0, x, y))}));
}

// A CMYK file needs four colour components: with three it is refused after
// decoding, before any pixel is allocated; the same file with its sRGB box
// loads.
TEST(J2kRead, CmykWithoutItsFourthComponentIsRefused) {
  auto nine = [](int, uint32_t, uint32_t) { return 9; };
  J2kRun r;
  // 12 is the enumerated value for CMYK and 16 the one for sRGB. The two files differ only in that
  // number, so the refusal must come from the colour space and not from the samples.
  r.Load(Jp2WithEnumeratedSpace(12, 8, 8, std::vector<J2kComp>(3), nine));
  EXPECT_TRUE(r.aborted);
  EXPECT_NE(r.message.find("fewer than 4 colour components"), std::string::npos) << r.message;
  EXPECT_FALSE(r.buffer.HasPixels());
  J2kRun rgb;
  rgb.Load(Jp2WithEnumeratedSpace(16, 8, 8, std::vector<J2kComp>(3), nine));
  EXPECT_FALSE(rgb.aborted) << rgb.message;
}

TEST(J2kRead, ParametersOnlyFillsTheRecordAndLeavesTheBuffer) {
  J2kRun r;
  // A palette is put in beforehand to show that loading clears what an earlier image left in the
  // record, rather than merely not adding to it.
  r.params.ColorMap.resize(4);
  r.params.ColorMapCount = 4;
  r.Load(EncodeJ2kImage(40, 30, {{}, {}, {}}, OPJ_CLRSPC_SRGB, true, [](int, uint32_t, uint32_t) { return 1; }), true);
  ASSERT_FALSE(r.aborted) << r.message;
  EXPECT_EQ(r.params.ImageWidth, 40);
  EXPECT_EQ(r.params.ImageHeight, 30);
  EXPECT_EQ(r.params.SampleCount, 3);
  EXPECT_EQ(r.params.SampleBits, 8);
  EXPECT_EQ(r.params.ResolutionX, DefaultResolution());
  EXPECT_EQ(r.params.ColorMapCount, 0);
  EXPECT_TRUE(r.params.ColorMap.empty());
  EXPECT_FALSE(r.buffer.HasPixels());
}

// A cut in the headers ends in the abort flag with a message, never in a
// crash; a cut in the tile data gives the picture decoded from what is
// there, marked with a warning, never a clean load.
TEST(J2kRead, CutOffFilesFailOrWarn) {
  for (bool jp2 : {true, false}) {
    const std::vector<uint8_t> file =
        EncodeJ2kImage(24, 24, {{}, {}, {}}, OPJ_CLRSPC_SRGB, jp2, [](int c, uint32_t x, uint32_t y) {
          return static_cast<int32_t>((c + x * y) % 256);
        });
    // The fixed cuts below reach 90 bytes, and taking begin() + cut beyond the end of the vector
    // would be undefined.
    ASSERT_GT(file.size(), 100u);
    // These cover an empty file, a partial signature and, at 12 bytes of a JP2 file, a complete
    // signature box with nothing after it.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{12}, size_t{40}, size_t{90}}) {
      J2kRun r;
      r.Load(std::vector<uint8_t>(file.begin(), file.begin() + cut));
      EXPECT_TRUE(r.aborted) << cut;
      EXPECT_FALSE(r.message.empty()) << cut;
    }
    // The codestream ends in a two-byte end marker, so dropping 3 bytes also takes one byte of
    // tile data. Even that small loss has to raise a warning.
    for (size_t cut : {file.size() / 2, file.size() - 3}) {
      J2kRun r;
      r.Load(std::vector<uint8_t>(file.begin(), file.begin() + cut));
      EXPECT_FALSE(r.aborted) << cut << ": " << r.message;
      EXPECT_FALSE(r.warning.empty()) << cut;
      EXPECT_EQ(r.buffer.Width(), 24) << cut;
    }
  }
}

TEST(J2kRead, NotJpeg2000IsRefused) {
  J2kRun r;
  // Sixteen bytes are more than either signature needs, so the refusal depends on the content and
  // not on a short read.
  r.Load({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(r.aborted);
  EXPECT_NE(r.message.find("Not a JPEG 2000 file"), std::string::npos) << r.message;
}

TEST(J2kRead, AbortRaisedDuringTheRowsStopsTheLoad) {
  const std::vector<uint8_t> file = GreyCodestream(8, 50, 8, [](uint32_t x, uint32_t y) { return int32_t(x + y); });
  J2kRun r;
  int calls = 0;
  // The lambda holds references to r and calls, and raises the abort from inside the load. One
  // report per row would make 50 calls in a full run, so a count below 20 shows that the remaining
  // rows were skipped.
  r.pr.callback = [&](void*, int percent) {
    ++calls;
    if (percent >= 20) r.pr.Abort();
  };
  r.Load(file);
  EXPECT_TRUE(r.aborted);
  EXPECT_LT(calls, 20);
}

// ---- writing ----

TColorRec Pattern(int x, int y) {
  // The fields are in blue, green, red order. Blue wraps at 256, so x = 20, y = 0 gives 260 - 256
  // = 4; green stays above zero for the widths used here, up to 64.
  return TColorRec{uint8_t(x * 13 + y), uint8_t(255 - x * 3), uint8_t((x * y) & 255)};
}

// -1 stands for a segment that was not found or was too short. It matches no expected value, so a
// failed save cannot pass as a setting of 0.
struct Cod {
  int progression = -1, layers = -1, transform = -1, mct = -1;
};
Cod ReadCod(const std::vector<uint8_t>& file) {
  // The body starts after the marker and its length, so index 1 is the progression order and index
  // 9 the wavelet, hence the minimum of 10 bytes. J2kSegment takes the first matching byte pair in
  // the file, which works because this segment comes before the tile data.
  const std::vector<uint8_t> cod = J2kSegment(file, 0x52);
  Cod c;
  if (cod.size() < 10) return c;
  c.progression = cod[1];
  c.layers = (cod[2] << 8) | cod[3];
  c.mct = cod[4];
  c.transform = cod[9];
  return c;
}

struct Siz {
  int comps = -1, prec = -1;
};
Siz ReadSiz(const std::vector<uint8_t>& file) {
  const std::vector<uint8_t> siz = J2kSegment(file, 0x51);
  Siz s;
  if (siz.size() < 38) return s;
  s.comps = (siz[34] << 8) | siz[35];
  // The top bit marks signed samples and the low seven hold the precision minus one, so a stored 7
  // means 8 bits. Only the first component is looked at.
  s.prec = (siz[36] & 0x7F) + 1;
  return s;
}

// Rate 1 and progression 0 write one lossless layer (reversible 5/3
// wavelet) in LRCP order and give back exactly the pixels written; the
// containers differ only in their wrapping.
TEST(J2kWrite, RateOneIsLosslessInBothContainers) {
  for (TJ2kContainer container : {j2kJp2File, j2kCodestream}) {
    // Colour space and sample bits are left at the TIOParams defaults. The exact comparison below
    // therefore relies on those defaults meaning 8-bit colour.
    J2kRun w;
    FillJ2kBuffer(w.buffer, 33, 17, Pattern);
    w.params.J2kRate = 1.0;
    w.params.J2kProgression = 0;
    const std::vector<uint8_t> file = w.Save(container);
    ASSERT_FALSE(w.aborted) << w.message;
    TPxMemoryStream s(file.data(), file.size());
    // Both probes can share one stream because each puts the position back to where it found it.
    EXPECT_EQ(IsJp2Stream(s), container == j2kJp2File);
    EXPECT_EQ(IsJ2kCodestream(s), container == j2kCodestream);
    const Cod cod = ReadCod(file);
    EXPECT_EQ(cod.progression, 0);  // LRCP
    EXPECT_EQ(cod.layers, 1);
    EXPECT_EQ(cod.transform, 1);    // 5/3 reversible
    EXPECT_EQ(cod.mct, 1);
    J2kRun r;
    r.Load(file);
    ASSERT_FALSE(r.aborted) << r.message;
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 33; ++x) ASSERT_EQ(PixelAt(r.buffer, x, y), Pattern(x, y)) << x << "," << y;
  }
}

TEST(J2kWrite, ProgressionOneIsRlcpAndOthersLrcp) {
  // Settings other than 1, even 255, fall back to order 0 instead of failing the save.
  for (auto [setting, order] : {std::pair{0, 0}, {1, 1}, {2, 0}, {255, 0}}) {
    J2kRun w;
    FillJ2kBuffer(w.buffer, 8, 8, Pattern);
    w.params.J2kProgression = static_cast<uint8_t>(setting);
    EXPECT_EQ(ReadCod(w.Save(j2kCodestream)).progression, order) << setting;
  }
}

TEST(J2kWrite, OneBitBufferIsOneComponentOfOneBit) {
  J2kRun w;
  // Bits are only ever set below, never cleared, so the pattern relies on the new buffer starting
  // out as zeros.
  w.buffer.AllocateImage(21, 6, px1bit);
  for (int y = 0; y < 6; ++y) {
    uint8_t* row = w.buffer.RowPointer(y);
    for (int x = 0; x < 21; ++x)
      if ((x + y) % 4 == 0) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }
  // These two settings contradict the one-bit buffer on purpose. The buffer wins, and the save
  // writes the values it really used back into the record, as checked after it.
  w.params.J2kColorSpace = 1;
  w.params.SampleBits = 8;
  const std::vector<uint8_t> file = w.Save(j2kJp2File);
  ASSERT_FALSE(w.aborted) << w.message;
  EXPECT_EQ(w.params.J2kColorSpace, 0);
  EXPECT_EQ(w.params.SampleBits, 1);
  const Siz siz = ReadSiz(file);
  EXPECT_EQ(siz.comps, 1);
  EXPECT_EQ(siz.prec, 1);
  J2kRun r;
  r.Load(file);
  ASSERT_FALSE(r.aborted) << r.message;
  ASSERT_EQ(r.buffer.PixelFormat(), px1bit);
  for (int y = 0; y < 6; ++y) {
    const uint8_t* row = r.buffer.RowPointer(y);
    for (int x = 0; x < 21; ++x) EXPECT_EQ((row[x >> 3] >> (7 - (x & 7))) & 1, (x + y) % 4 == 0 ? 1 : 0);
  }
}

// Colour space 0 writes the grey level (21 R + 71 G + 8 B) div 100, and a
// precision other than 8 scales each byte to value x maximum / 255.
TEST(J2kWrite, GreyAndPrecisionScaling) {
  struct Case {
    uint8_t space;
    int bits;
  } cases[] = {{0, 8}, {0, 12}, {1, 12}, {2, 4}, {1, 16}};
  for (const Case& c : cases) {
    J2kRun w;
    FillJ2kBuffer(w.buffer, 16, 16, Pattern);
    // The rate is left at its default, so the exact comparison below needs a default that loses
    // nothing.
    w.params.J2kColorSpace = c.space;
    w.params.SampleBits = c.bits;
    const std::vector<uint8_t> file = w.Save(j2kCodestream);
    ASSERT_FALSE(w.aborted) << w.message;
    EXPECT_EQ(ReadSiz(file).comps, c.space == 0 ? 1 : 3);
    EXPECT_EQ(ReadSiz(file).prec, c.bits);
    J2kRun r;
    r.Load(file);
    ASSERT_FALSE(r.aborted) << r.message;
    const uint32_t maximum = (1u << c.bits) - 1;
    auto reduce = [&](uint8_t v) {
      // The division drops the remainder. At 4 bits, 200 becomes 200 x 15 / 255 = 11, and at 12
      // bits it becomes 3211.
      const uint32_t s = v * maximum / 255;
      // Moving the sample to the top of a 32-bit word and keeping the highest byte serves
      // precisions on both sides of 8: the 4-bit 11 gives 176, the 12-bit 3211 gives 200.
      return static_cast<uint8_t>((s << (32 - c.bits)) >> 24);
    };
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const TColorRec p = Pattern(x, y);
        TColorRec want;
        if (c.space == 0) {
          // The weights add up to 100, so white stays 255. The division truncates: Pattern(0,0)
          // has only green 255, and 71 x 255 / 100 gives 181.
          const uint8_t g = reduce(static_cast<uint8_t>((21 * p.r + 71 * p.g + 8 * p.b) / 100));
          want = {g, g, g};
        } else {
          want = {reduce(p.b), reduce(p.g), reduce(p.r)};
        }
        ASSERT_EQ(PixelAt(r.buffer, x, y), want) << int(c.space) << "/" << c.bits << " " << x << "," << y;
      }
  }
}

TEST(J2kWrite, SettingsItCannotWriteFailAndWriteNothing) {
  struct Case {
    uint8_t space;
    int bits;
    double rate;
    const char* message;
  } cases[] = {
      {3, 8, 1.0, "colour space 3"}, {1, 0, 1.0, "1 to 16 bits"}, {1, 17, 1.0, "1 to 16 bits"},
      {1, 8, 0.0, "rate must be above 0"}, {1, 8, -0.5, "rate must be above 0"},
  };
  for (const Case& c : cases) {
    J2kRun w;
    FillJ2kBuffer(w.buffer, 4, 4, Pattern);
    w.params.J2kColorSpace = c.space;
    w.params.SampleBits = c.bits;
    w.params.J2kRate = c.rate;
    EXPECT_TRUE(w.Save(j2kJp2File).empty());
    EXPECT_TRUE(w.aborted);
    EXPECT_NE(w.message.find(c.message), std::string::npos) << w.message;
  }
}

// A stream that takes only so many bytes, like a full disk.
class ShortStream : public TPxMemoryStream {
 public:
  explicit ShortStream(size_t room) : room_(room) {}
  size_t Write(const void* buffer, size_t count) override {
    // The inner min keeps the unsigned subtraction from wrapping once the stream is full. With
    // room for 200 and 150 bytes held, a write of 100 stores 50 and returns 50; at 200 held, it
    // stores nothing.
    const size_t n = std::min(count, room_ - std::min(room_, static_cast<size_t>(Size())));
    return TPxMemoryStream::Write(buffer, n);
  }

 private:
  size_t room_;
};

TEST(J2kWrite, AShortWriteFailsTheSave) {
  for (TJ2kContainer container : {j2kJp2File, j2kCodestream}) {
    J2kRun w;
    FillJ2kBuffer(w.buffer, 64, 64, Pattern);
    ShortStream s(200);
    // Called directly because J2kRun::Save makes its own unlimited memory stream. Success here
    // depends on the writer noticing a count smaller than it asked for.
    SaveJpeg2000ToStream(s, w.buffer, w.params, container, w.pr);
    EXPECT_TRUE(w.aborted);
    EXPECT_NE(w.message.find("could not be written"), std::string::npos) << w.message;
  }
}

// The dispatcher reaches the writer by extension and the reader by
// content, and names the container in FileFormat.
TEST(J2kDispatch, SavesAndLoadsByName) {
  ScratchDir dir;
  struct Case {
    const char* name;
    int32_t format;
  } cases[] = {{"a.jp2", ffJp2}, {"a.j2k", ffJ2k}, {"a.jpc", ffJ2k}, {"a.j2c", ffJ2k}};
  // The three codestream extensions must all report the same format, and the value is read from
  // the loading object, so it cannot be left over from the save.
  for (const Case& c : cases) {
    TPxBitmap source;
    FillJ2kBuffer(source, 10, 9, Pattern);
    TImageIO save;
    save.AttachBuffer(&source);
    save.SaveImageFile((dir / c.name).string());
    ASSERT_FALSE(save.Aborted()) << save.ErrorMessage();
    TPxBitmap loaded;
    TImageIO load;
    load.AttachBuffer(&loaded);
    load.LoadImageFile((dir / c.name).string());
    ASSERT_FALSE(load.Aborted()) << load.ErrorMessage();
    EXPECT_EQ(load.Params().FileFormat, c.format) << c.name;
    // (9,8) is the last pixel of the 10 x 9 picture, so a load that stopped early would show here.
    EXPECT_EQ(PixelAt(loaded, 9, 8), Pattern(9, 8));
  }
}

}  // namespace
