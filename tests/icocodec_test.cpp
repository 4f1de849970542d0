// The icon and cursor reader and writer on small hand-built files: the
// directory, depths and their AND masks, background colours, the bitmap
// shortcut, the resizer's spans, and the files the writer lays out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/raster/icocodec.h"
#include "formats/libs/pngwrite.h"
#include "formats/raster/icoresize.h"
#include "rastercodec_util.h"

namespace {

// Builds small icon and cursor files in memory, runs the reader on them, and checks pixels, mask
// and parameters against values worked out by hand. An IconImage keeps its directory fields apart
// from its bitmap header fields, so a test can make the two disagree; its defaults describe a 2 x
// 2 image of 24 bits. BuildIcon turns such images into file bytes and Load decodes them into a
// LoadedImage, whose parameters must be set beforehand. The writer tests go the other way,
// inspecting the written bytes or passing them back through Load, while detection, depth and
// resizing are called directly.
struct IconImage {
  uint8_t width = 2, height = 2, colours = 0;
  uint16_t planes = 1, bits = 0;  // directory fields (hot spot for cursors)
  uint16_t headerBits = 24;
  int32_t headerWidth = 2, headerHeight = 4;
  std::vector<uint8_t> palette;  // blue, green, red, 0 entries
  std::vector<uint8_t> pixels;   // colour rows then AND rows, bottom-up
};

// Lays the file out as a 6-byte header, 16 bytes of directory per image, then the bodies in the
// same order. Nothing is validated or adjusted, so a caller can describe inconsistent images on
// purpose. Type 1 marks icons and type 2 cursors.
std::vector<uint8_t> BuildIcon(const std::vector<IconImage>& images, uint16_t type = 1) {
  std::vector<uint8_t> f;
  PutLe(f, 0, 2);
  PutLe(f, type, 2);
  PutLe(f, static_cast<uint32_t>(images.size()), 2);
  // Bodies are built before the directory because each entry needs its body's size and the offset
  // that follows from the sizes before it.
  std::vector<std::vector<uint8_t>> bodies;
  for (const IconImage& im : images) {
    std::vector<uint8_t> b;
    PutLe(b, 40, 4);
    PutLe(b, static_cast<uint32_t>(im.headerWidth), 4);
    // The header height counts the colour rows and the AND rows together, so a 2 x 2 image stores
    // 4 here.
    PutLe(b, static_cast<uint32_t>(im.headerHeight), 4);
    PutLe(b, 1, 2);
    PutLe(b, im.headerBits, 2);
    PutLe(b, 0, 4);
    PutLe(b, 0, 4);
    PutLe(b, 3780, 4);  // 96 dots per inch
    PutLe(b, 3780, 4);
    PutLe(b, 0, 8);
    b.insert(b.end(), im.palette.begin(), im.palette.end());
    b.insert(b.end(), im.pixels.begin(), im.pixels.end());
    bodies.push_back(b);
  }
  // The first body starts right after the directory: at 22 for one image, 38 for two. Tests that
  // patch or splice bytes rely on these positions.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const IconImage& im = images[i];
    f.insert(f.end(), {im.width, im.height, im.colours, 0});
    PutLe(f, im.planes, 2);
    PutLe(f, im.bits, 2);
    PutLe(f, static_cast<uint32_t>(bodies[i].size()), 4);
    PutLe(f, offset, 4);
    offset += static_cast<uint32_t>(bodies[i].size());
  }
  for (const auto& b : bodies) f.insert(f.end(), b.begin(), b.end());
  return f;
}

// The reader takes the image index and background colour from l.params and returns its results
// through the same object, so use a fresh LoadedImage for each file.
void Load(const std::vector<uint8_t>& bytes, LoadedImage& l, bool cursor = false) {
  TPxMemoryStream s(bytes.data(), bytes.size());
  (cursor ? ReadCur : ReadIco)(s, l.buffer, l.params, false, l.mask, l.outcome.pr, false, 0);
}

// A 1-bit 2 x 2 image: colour bits (bottom row first) and AND bits.
IconImage OneBit(uint8_t bottomColour, uint8_t topColour, uint8_t bottomAnd, uint8_t topAnd) {
  IconImage im;
  im.headerBits = 1;
  // Entry 0 is black and entry 1 white. Tests that need other colours replace this palette
  // afterwards.
  im.palette = {0, 0, 0, 0, 255, 255, 255, 0};
  // Every row takes 4 bytes although only its top two bits are used; bit 0x80 is the left pixel
  // and 0x40 the right one.
  im.pixels = {bottomColour, 0, 0, 0, topColour, 0, 0, 0, bottomAnd, 0, 0, 0, topAnd, 0, 0, 0};
  return im;
}

TEST(IcoRead, OneBitTransparentAndInvertingPixelsFollowTheBackground) {
  // Top row: opaque black, opaque white. Bottom row: transparent (colour 0,
  // AND 1), inverting (colour 1, AND 1).
  const std::vector<uint8_t> file = BuildIcon({OneBit(0x40, 0x40, 0xC0, 0x00)});
  struct Case {
    // A two-colour image can't hold the red background, so the third case expects the same result
    // as black: the transparent pixel becomes 0 and the inverting one 255.
    TColorRec background;
    uint8_t transparent, inverting;
  } cases[] = {{kPxWhite, 255, 0}, {kPxBlack, 0, 255}, {MakeRGB(255, 0, 0), 0, 255}};
  for (const Case& c : cases) {
    LoadedImage l;
    l.params.IcoBackgroundColor = c.background;
    Load(file, l);
    ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
    ASSERT_EQ(l.buffer.PixelFormat(), px1bit);
    EXPECT_EQ(RgbAt(l.buffer, 0, 0).r, 0);
    EXPECT_EQ(RgbAt(l.buffer, 1, 0).r, 255);
    EXPECT_EQ(RgbAt(l.buffer, 0, 1).r, c.transparent);
    EXPECT_EQ(RgbAt(l.buffer, 1, 1).r, c.inverting);
    ASSERT_NE(l.mask, nullptr);
    EXPECT_EQ(l.mask->GetMaskPixel(0, 0), 255);
    EXPECT_EQ(l.mask->GetMaskPixel(0, 1), 0);
    // The mask has no notion of inverting, so this pixel counts as transparent too; its inversion
    // survives only in the colour checked above.
    EXPECT_EQ(l.mask->GetMaskPixel(1, 1), 0);
  }
}

// One table row per depth. Only the left column is checked, so the pixel and AND bytes are chosen
// to make its top and bottom pixels tell the rules apart.
TEST(IcoRead, DepthsAndTheirTransparency) {
  struct Case {
    const char* name;
    IconImage image;
    Rgb3 topLeft, bottomLeft;
    uint8_t alphaTopLeft, alphaBottomLeft;
  };
  std::vector<Case> cases;
  IconImage four;
  four.headerBits = 4;
  four.palette.assign(64, 0);
  four.palette[4 * 3 + 2] = 200;  // entry 3 red
  four.palette[4 * 9 + 0] = 100;  // entry 9 blue
  // The high nibble is the left pixel: the bottom row 0x93 starts with entry 9, the top row 0x39
  // with entry 3. AND byte 0x80 hides the bottom left pixel, so white is expected there and not
  // entry 9's blue.
  four.pixels = {0x93, 0, 0, 0, 0x39, 0, 0, 0, 0x80, 0, 0, 0, 0x00, 0, 0, 0};
  cases.push_back({"4 bits, transparent pixel takes the background", four, {200, 0, 0}, {255, 255, 255}, 255, 0});
  IconImage eight;
  eight.headerBits = 8;
  eight.palette.assign(1024, 0);
  eight.palette[4 * 200 + 1] = 77;
  // The AND byte 0x40 belongs to the top row and hides only its right pixel, so both checked
  // pixels on the left stay opaque.
  eight.pixels = {200, 1, 0, 0, 200, 200, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};
  cases.push_back({"8 bits", eight, {0, 77, 0}, {0, 77, 0}, 255, 255});
  IconImage nonBw = OneBit(0x80, 0x00, 0, 0);
  nonBw.palette = {0, 0, 255, 0, 0, 255, 0, 0};
  cases.push_back({"1 bit of red and green keeps its colours", nonBw, {255, 0, 0}, {0, 255, 0}, 255, 255});
  IconImage thirtyTwo;
  thirtyTwo.headerBits = 32;
  // The AND rows mark all four pixels transparent, yet alphas 200 and 40 are expected, which shows
  // that the fourth bytes win.
  thirtyTwo.pixels = {1, 2, 3, 40, 0, 0, 0, 0, 4, 5, 6, 200, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0xC0, 0, 0, 0};
  cases.push_back({"32 bits: alpha from the fourth bytes, AND ignored", thirtyTwo, {6, 5, 4}, {3, 2, 1}, 200, 40});
  IconImage twentyFour;
  // Two pixels take 6 bytes and each row is padded to 8. Bytes 1, 2, 3 are blue, green, red, hence
  // the expected (3, 2, 1) at the bottom left.
  twentyFour.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0};
  cases.push_back({"24 bits: AND bits are transparency, colours kept", twentyFour, {9, 8, 7}, {3, 2, 1}, 255, 0});
  IconImage noMask = twentyFour;
  // 16 bytes are exactly the two padded colour rows, so the file ends where the AND rows would
  // start.
  noMask.pixels.resize(16);
  cases.push_back({"24 bits without an AND mask are opaque", noMask, {9, 8, 7}, {3, 2, 1}, 255, 255});
  for (const Case& c : cases) {
    LoadedImage l;
    Load(BuildIcon({c.image}), l);
    ASSERT_FALSE(l.outcome.aborted) << c.name << ": " << l.outcome.message;
    EXPECT_EQ(RgbAt(l.buffer, 0, 0), c.topLeft) << c.name;
    EXPECT_EQ(RgbAt(l.buffer, 0, 1), c.bottomLeft) << c.name;
    ASSERT_NE(l.mask, nullptr) << c.name;
    EXPECT_EQ(l.mask->GetMaskPixel(0, 0), c.alphaTopLeft) << c.name;
    EXPECT_EQ(l.mask->GetMaskPixel(0, 1), c.alphaBottomLeft) << c.name;
  }
}

TEST(IcoRead, DirectoryFillsSizesAndTheChosenImageIsRead) {
  IconImage small = OneBit(0, 0, 0, 0);
  IconImage big;
  // A directory size of 0 sends the reader to the bitmap header, whose 3 x 6 means a 3 x 3 image.
  big.width = big.height = 0;  // the bitmap's own size
  big.headerWidth = 3;
  big.headerHeight = 6;
  big.colours = 0;
  big.bits = 0;
  // Three pixels of 24 bits take 9 bytes, padded to 12 a row, followed by three AND rows of 4
  // bytes.
  big.pixels.assign(12 * 3 + 4 * 3, 0);
  IconImage sixteen = OneBit(0, 0, 0, 0);
  sixteen.colours = 16;
  sixteen.bits = 0;
  sixteen.headerBits = 1;
  const std::vector<uint8_t> file = BuildIcon({small, big, sixteen});
  LoadedImage l;
  l.params.IcoImageIndex = 1;
  Load(file, l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  EXPECT_EQ(l.params.ImageWidth, 3);
  EXPECT_EQ(l.params.ImageHeight, 3);
  EXPECT_EQ(l.params.SampleBits, 8);
  EXPECT_EQ(l.params.SampleCount, 3);
  // 3780 dots per metre times 0.0254 is 96.01, which comes out as 96.
  EXPECT_EQ(l.params.ResolutionX, 96);
  EXPECT_EQ(l.params.IcoSizes[0].width, 2);
  // The size list keeps the directory's 0 even though the image was loaded as 3 x 3.
  EXPECT_EQ(l.params.IcoSizes[1].width, 0);
  // Slots past the last of the three entries read as 0.
  EXPECT_EQ(l.params.IcoSizes[3].width, 0);
  EXPECT_EQ(l.params.IcoBitCounts[0], 24);  // no bit count, no colour count
  // The directory's colour count decides here, although this image's own bitmap header says 1 bit.
  EXPECT_EQ(l.params.IcoBitCounts[2], 4);   // 16 colours
}

// Modern icons store large images as PNG files: colours and alpha come
// through the PNG reader.
TEST(IcoRead, PngImagesInTheDirectoryLoadWithTheirAlpha) {
  TPxBitmap picture;
  picture.AllocateImage(3, 2, px24bgr);
  SetPixel(picture, 0, 0, {10, 20, 30});
  SetPixel(picture, 2, 1, {200, 100, 50});
  TPxMask alpha;
  alpha.AllocateMask(3, 2, 8);
  alpha.FillMask(255);
  alpha.SetMaskPixel(1, 0, 0);
  alpha.SetMaskPixel(2, 1, 99);
  TPxMemoryStream png;
  TIOParams pp;
  CodecOutcome written;
  SavePngToStream(png, picture, pp, &alpha, written.pr);
  ASSERT_FALSE(written.aborted) << written.message;
  std::vector<uint8_t> f;
  PutLe(f, 0, 2);
  PutLe(f, 1, 2);
  PutLe(f, 2, 2);
  const std::vector<uint8_t> bmp = BuildIcon({OneBit(0, 0, 0, 0)});
  // A one-image file has 22 bytes of header and directory; dropping them leaves the bare body to
  // be placed in the two-image file.
  const std::vector<uint8_t> bmpImage(bmp.begin() + 22, bmp.end());
  f.insert(f.end(), {2, 2, 0, 0});
  PutLe(f, 1, 2);
  PutLe(f, 1, 2);
  PutLe(f, static_cast<uint32_t>(bmpImage.size()), 4);
  // With two entries the directory ends at 6 + 2 * 16 = 38, where the bitmap body goes; the PNG
  // follows it.
  PutLe(f, 38, 4);
  // The entry gives no size, so the width of 3 checked below has to come from the PNG data.
  f.insert(f.end(), {0, 0, 0, 0});
  PutLe(f, 1, 2);
  PutLe(f, 32, 2);
  PutLe(f, static_cast<uint32_t>(png.Size()), 4);
  PutLe(f, static_cast<uint32_t>(38 + bmpImage.size()), 4);
  f.insert(f.end(), bmpImage.begin(), bmpImage.end());
  f.insert(f.end(), png.Bytes().begin(), png.Bytes().end());
  LoadedImage l;
  l.params.IcoImageIndex = 1;
  Load(f, l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  EXPECT_EQ(l.params.ImageWidth, 3);
  EXPECT_EQ(RgbAt(l.buffer, 0, 0), (Rgb3{10, 20, 30}));
  EXPECT_EQ(RgbAt(l.buffer, 2, 1), (Rgb3{200, 100, 50}));
  ASSERT_NE(l.mask, nullptr);
  EXPECT_EQ(l.mask->GetMaskPixel(1, 0), 0);
  EXPECT_EQ(l.mask->GetMaskPixel(2, 1), 99);
  EXPECT_EQ(l.mask->GetMaskPixel(0, 0), 255);
}

TEST(IcoRead, CursorsGiveTheirHotSpot) {
  IconImage c = OneBit(0x80, 0, 0, 0);
  // In a cursor's directory these two fields hold the hot spot, so the values 5 and 7 must come
  // back as its x and y.
  c.planes = 5;
  c.bits = 7;
  LoadedImage l;
  Load(BuildIcon({c}, 2), l, true);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  EXPECT_EQ(l.params.CurHotSpotX, 5);
  EXPECT_EQ(l.params.CurHotSpotY, 7);
  EXPECT_EQ(RgbAt(l.buffer, 0, 1).r, 255);
}

TEST(IcoRead, ABitmapNamedAsIconLoadsAsABitmap) {
  std::vector<uint8_t> f = {'B', 'M'};
  // The file size is 14 bytes of file header, 40 of bitmap header and one row of 8; the pixels
  // start at 54.
  PutLe(f, 14 + 40 + 8, 4);
  PutLe(f, 0, 4);
  PutLe(f, 54, 4);
  PutLe(f, 40, 4);
  PutLe(f, 2, 4);
  PutLe(f, 1, 4);
  PutLe(f, 1, 2);
  PutLe(f, 24, 2);
  // Zeroes the header fields not written above, so that the row lands exactly at the offset of 54
  // stored earlier.
  f.resize(54, 0);
  f.insert(f.end(), {10, 20, 30, 40, 50, 60, 0, 0});
  LoadedImage l;
  Load(f, l);
  ASSERT_FALSE(l.outcome.aborted) << l.outcome.message;
  EXPECT_EQ(RgbAt(l.buffer, 1, 0), (Rgb3{60, 50, 40}));
}

// Each case spoils one aspect of a file that is otherwise readable. The expected text is a
// fragment, so messages may be reworded around it.
TEST(IcoRead, BadFilesAbortWithAMessage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int index;
    const char* message;
  };
  std::vector<Case> cases;
  const IconImage good = OneBit(0, 0, 0, 0);
  cases.push_back({"index past the directory", BuildIcon({good}), 1, "no image number 1"});
  cases.push_back({"negative index", BuildIcon({good}), -1, "no image number -1"});
  IconImage noDepth = good;
  // The directory's bit and colour counts are already 0, so clearing the header's depth leaves no
  // source for it.
  noDepth.headerBits = 0;
  cases.push_back({"no depth anywhere", BuildIcon({noDepth}), 0, "no bit depth"});
  IconImage sixteen = good;
  sixteen.headerBits = 16;
  // Enough data for any 2 x 2 image of 16 bits, so the depth is the reason for the abort and not a
  // short file.
  sixteen.pixels.assign(64, 0);
  cases.push_back({"16 bits", BuildIcon({sixteen}), 0, "16 bits per pixel are not supported"});
  std::vector<uint8_t> cut = BuildIcon({good});
  // The image has 16 bytes of rows. Losing 12 removes both AND rows and the top colour row,
  // leaving only the bottom colour row.
  cut.resize(cut.size() - 12);
  cases.push_back({"AND mask cut", cut, 0, "ends before its image is complete"});
  std::vector<uint8_t> far = BuildIcon({good});
  // Byte 18 is the low byte of the first entry's offset: 22 becomes 255, past the end of the
  // 86-byte file.
  far[18] = 0xFF;
  cases.push_back({"offset past the end", far, 0, "outside the file"});
  IconImage huge = good;
  // Zero directory sizes make the bitmap header's enormous dimensions the ones that count.
  huge.width = huge.height = 0;
  huge.headerWidth = 1000000;
  huge.headerHeight = 2000000;
  cases.push_back({"huge bitmap header", BuildIcon({huge}), 0, "Icon"});
  std::vector<uint8_t> cursorType = BuildIcon({good}, 2);
  cases.push_back({"cursor read as icon", cursorType, 0, "Not an icon"});
  for (const Case& c : cases) {
    LoadedImage l;
    l.params.IcoImageIndex = c.index;
    Load(c.file, l);
    EXPECT_TRUE(l.outcome.aborted) << c.name;
    EXPECT_NE(l.outcome.message.find(c.message), std::string::npos) << c.name << ": " << l.outcome.message;
  }
}

TEST(IcoDetect, DirectoriesOfIconsAndCursors) {
  const std::vector<uint8_t> icon = BuildIcon({OneBit(0, 0, 0, 0), OneBit(0, 0, 0, 0)});
  std::vector<uint8_t> cursor = icon;
  cursor[2] = 2;
  std::vector<uint8_t> reservedSet = icon;
  // Byte 3 of the second entry, so detection has to look beyond the first entry to reject the
  // file.
  reservedSet[6 + 16 + 3] = 1;
  std::vector<uint8_t> offsetInDirectory = icon;
  // The directory of two images ends at 38, so an offset of 30 falls inside it.
  offsetInDirectory[6 + 16 + 12] = 30;  // the second image would start inside the directory
  offsetInDirectory[6 + 16 + 13] = 0;
  std::vector<uint8_t> noImages = icon;
  noImages[4] = 0;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ico, cur;
  } cases[] = {{"icon", icon, true, false},
               {"cursor", cursor, false, true},
               {"reserved byte set", reservedSet, false, false},
               {"offset inside the directory", offsetInDirectory, false, false},
               {"no images", noImages, false, false},
               {"too short", std::vector<uint8_t>(icon.begin(), icon.begin() + 22), false, false}};
  for (const Case& c : cases) {
    // Each detector gets its own stream, so neither result depends on where the other left the
    // read position.
    TPxMemoryStream a(c.bytes.data(), c.bytes.size()), b(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(IsIco(a), c.ico) << c.name;
    EXPECT_EQ(IsCur(b), c.cur) << c.name;
  }
}

TEST(IcoDepth, FromColourCounts) {
  // The depth is the smallest whose palette can hold that many colours: 17 needs 5 bits because 4
  // give only 16. Counts of 0 and 1 give 0.
  const std::pair<uint32_t, int> cases[] = {{255, 8}, {256, 8}, {16, 4}, {2, 1}, {3, 2}, {0, 0}, {1, 0}, {17, 5}};
  for (auto [colours, depth] : cases) EXPECT_EQ(IcoDepthFromColours(colours), depth) << colours;
}

TEST(IcoResize, SpansOfShrinkingAndGrowing) {
  // The last column of a span is included, so neighbouring spans share one: column 16 ends the
  // first and starts the second. The final span is the single column 240.
  const TIconSpan first = IconSpan(0, 256, 16), second = IconSpan(1, 256, 16), last = IconSpan(15, 256, 16);
  EXPECT_EQ(first.first, 0);
  EXPECT_EQ(first.last, 16);
  EXPECT_EQ(second.first, 16);
  EXPECT_EQ(second.last, 32);
  EXPECT_EQ(last.first, 240);
  EXPECT_EQ(last.last, 240);
  EXPECT_FALSE(last.interpolate);
  const TIconSpan grow = IconSpan(3, 2, 4);  // position 1.5 of 2
  EXPECT_TRUE(grow.interpolate);
  EXPECT_EQ(grow.first, 1);
  EXPECT_EQ(grow.fraction, 65536);
}

TEST(IcoResize, AveragesInterpolatesAndGreysTransparentPixels) {
  TPxBitmap row;
  row.AllocateImage(256, 1, px24bgr);
  // Red equals the column number, so each expected mean can be read straight off the span's
  // bounds.
  for (int x = 0; x < 256; ++x) SetPixel(row, x, 0, {uint8_t(x), 0, 0});
  std::unique_ptr<TPxBitmap> small = ResizeForIcon(row, 16, 1);
  EXPECT_EQ(RgbAt(*small, 0, 0).r, 8);    // mean of 0..16
  EXPECT_EQ(RgbAt(*small, 1, 0).r, 24);   // mean of 16..32
  EXPECT_EQ(RgbAt(*small, 15, 0).r, 240);  // column 240 alone

  TPxBitmap two;
  two.AllocateImage(2, 1, px24bgr);
  SetPixel(two, 0, 0, {100, 10, 0});
  SetPixel(two, 1, 0, {200, 30, 50});
  two.AlphaPlane()->RowPointer(0)[1] = 0;  // transparent: grey before resizing
  std::unique_ptr<TPxBitmap> wide = ResizeForIcon(two, 4, 1);
  EXPECT_EQ(RgbAt(*wide, 0, 0), (Rgb3{100, 10, 0}));
  // Target column 1 lies at 0.5 between the sources. The transparent one counts as grey instead of
  // (200, 30, 50), so red is (100 + 128) / 2 = 114 and green (10 + 128) / 2 = 69.
  EXPECT_EQ(RgbAt(*wide, 1, 0), (Rgb3{114, 69, 64}));  // halfway to (128, 128, 128)
  EXPECT_EQ(RgbAt(*wide, 3, 0), (Rgb3{128, 128, 128}));
  ASSERT_TRUE(wide->HasAlphaPlane());
  // Alpha is interpolated as well: halfway from 255 to 0 gives 128 here.
  EXPECT_EQ(wide->AlphaPlane()->RowPointer(0)[1], 255 - 255 / 2);
}

// What the writer makes of the converter's list, and a 4-bit pair.
TEST(IcoWrite, ConverterListGivesFiveTwentyFourBitImages) {
  TPxBitmap b;
  b.AllocateImage(40, 30, px24bgr);
  TIOParams p;
  const TIcoSize sizes[5] = {{255, 255}, {128, 128}, {64, 64}, {32, 32}, {16, 16}};
  const int32_t bits[5] = {24, 24, 24, 24, 24};
  TPxMemoryStream s;
  CodecOutcome o;
  WriteIco(s, b, p, bits, sizes, 5, o.pr);
  ASSERT_FALSE(o.aborted) << o.message;
  const std::vector<uint8_t>& f = s.Bytes();
  EXPECT_EQ(GetLe(f, 4, 2), 5u);
  for (int i = 0; i < 5; ++i) {
    // Each entry holds width, height and colour count in its first bytes, the planes at 4, the
    // bits at 6, the size at 8 and the offset at 12.
    const size_t e = 6 + 16 * i;
    EXPECT_EQ(f[e], sizes[i].width);
    EXPECT_EQ(f[e + 1], sizes[i].height);
    EXPECT_EQ(f[e + 2], 0);
    EXPECT_EQ(GetLe(f, e + 4, 2), 1u);
    EXPECT_EQ(GetLe(f, e + 6, 2), 24u);
    const uint32_t at = GetLe(f, e + 12, 4);
    EXPECT_EQ(GetLe(f, at + 4, 4), static_cast<uint32_t>(sizes[i].width));
    // The sizes are square, so the width also stands for the height, doubled for the AND rows.
    EXPECT_EQ(GetLe(f, at + 8, 4), 2u * sizes[i].width);
    // For the 32 x 32 image this is 40 + 96 * 32 + 4 * 32 = 3240 bytes.
    EXPECT_EQ(GetLe(f, e + 8, 4), 40 + RowBytes(sizes[i].width, 24) * sizes[i].width + RowBytes(sizes[i].width, 1) * sizes[i].width);
  }
}

TEST(IcoWrite, FourBitIndicesAreShiftedPastTheTransparentEntry) {
  // Colours in order of appearance get quantizer indices 0..9; the pair at
  // x = 10, 11 has indices 3 and 9.
  TPxBitmap b;
  b.AllocateImage(12, 1, px24bgr);
  for (int x = 0; x < 10; ++x) SetPixel(b, x, 0, {uint8_t(20 * x), uint8_t(x), 7});
  // Repeats the colour of column 3, and the next line that of column 9, so no new palette entries
  // arise.
  SetPixel(b, 10, 0, {60, 3, 7});
  SetPixel(b, 11, 0, {180, 9, 7});
  TIOParams p;
  const TIcoSize size{12, 1};
  const int32_t bits = 4;
  TPxMemoryStream s;
  CodecOutcome o;
  WriteIco(s, b, p, &bits, &size, 1, o.pr);
  ASSERT_FALSE(o.aborted) << o.message;
  const std::vector<uint8_t>& f = s.Bytes();
  // Skips the directory, the bitmap header and 16 palette entries of 4 bytes, which puts the only
  // colour row at 126.
  const size_t pixels = 22 + 40 + 16 * 4;
  // Byte 5 holds columns 10 and 11. Indices 3 and 9 each move up by one, since entry 0 is the
  // transparent one, giving 4 and A.
  EXPECT_EQ(f.at(pixels + 5), 0x4A);
  EXPECT_EQ(f.at(pixels), 0x12);
  EXPECT_EQ(f[6 + 2], 16);  // colour count
  // The depth is given by the colour count alone, from which the reader derives 4 bits.
  EXPECT_EQ(GetLe(f, 6 + 6, 2), 0u);
}

// Every depth reads back; transparency survives where the depth keeps it.
TEST(IcoWrite, EveryDepthReadsBack) {
  TPxBitmap b;
  b.AllocateImage(16, 16, px24bgr);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) SetPixel(b, x, y, {uint8_t(x < 8 ? 255 : 0), uint8_t(y < 8 ? 200 : 20), 40});
  // Makes the pixels (0, 0) to (3, 3) on the diagonal transparent; (2, 2) is checked below against
  // its opaque neighbour (3, 2).
  for (int y = 0; y < 4; ++y) b.AlphaPlane()->RowPointer(y)[y] = 0;
  const TIcoSize sizes[5] = {{16, 16}, {16, 16}, {16, 16}, {16, 16}, {16, 16}};
  const int32_t bits[5] = {1, 4, 8, 24, 32};
  TIOParams p;
  TPxMemoryStream s;
  CodecOutcome o;
  WriteIco(s, b, p, bits, sizes, 5, o.pr);
  ASSERT_FALSE(o.aborted) << o.message;
  for (int i = 0; i < 5; ++i) {
    LoadedImage l;
    l.params.IcoImageIndex = i;
    Load(s.Bytes(), l);
    ASSERT_FALSE(l.outcome.aborted) << bits[i] << ": " << l.outcome.message;
    // SampleBits is per channel, so 24 and 32 bits both report 8.
    EXPECT_EQ(l.params.SampleBits, bits[i] <= 8 ? bits[i] : 8) << bits[i];
    ASSERT_NE(l.mask, nullptr);
    // At 24 bits the written image comes back opaque; the other four depths keep the transparent
    // pixel.
    EXPECT_EQ(l.mask->GetMaskPixel(2, 2), bits[i] == 24 ? 255 : 0) << bits[i];
    EXPECT_EQ(l.mask->GetMaskPixel(3, 2), 255) << bits[i];
    if (bits[i] == 1) continue;  // black and white only
    EXPECT_EQ(RgbAt(l.buffer, 3, 2), (Rgb3{255, 200, 40})) << bits[i];
    EXPECT_EQ(RgbAt(l.buffer, 12, 12), (Rgb3{0, 20, 40})) << bits[i];
  }
}

}  // namespace
