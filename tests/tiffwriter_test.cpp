// The TIFF writer: every compression and photometric it offers gives a
// file that libtiff's tiffinfo reads without a warning and that tiff2rgba
// decodes to the pixels our reader sees (and, for lossless layouts, to the
// picture that was saved); the decisions it records, its tags and its
// strip arithmetic.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "corpustest_util.h"
#include "formats/tiff/tiffcodec.h"
#include "formats/tiff/tiffdir.h"

namespace fs = std::filesystem;

namespace {

// Small computed pictures go through SaveTiffToStream into memory, and the resulting bytes are
// judged by LoadTiffFromStream, by libtiff's command line tools run on a temporary file, or by
// opening the first directory and looking at its entries. Make supplies the pictures, Save and
// Decode wrap the codec, and Tags reads the entries. The parameter record goes to the writer by
// reference and can come back changed, so a test can compare what it asked for with what was
// chosen. The fixture's tests need tiffinfo, tiff2rgba and a python3 with Pillow in /usr/bin.
enum class Picture { Photo, FourColours, Grey, BlackWhite, TwoColours };

// A px24bgr (or px1bit for BlackWhite) picture of w x h.
std::unique_ptr<TPxBitmap> Make(Picture kind, int w = 61, int h = 37) {
  auto b = std::make_unique<TPxBitmap>();
  b->AllocateImage(w, h, kind == Picture::BlackWhite ? px1bit : px24bgr);
  // Four colours fit a 2-bit index, which lets the palette2 case come back unchanged. The memcpy
  // below puts an entry's bytes into the row as they lie in memory, with no channel swap.
  static const TColorRec kFour[4] = {{0, 0, 255}, {0, 200, 0}, {250, 10, 10}, {255, 255, 255}};
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->RowPointer(y);
    for (int x = 0; x < w; ++x) {
      // A checkerboard of cells 5 wide and 3 high, plus the diagonal: (0,0) is marked, (5,0) gives
      // 1 + 0 and is not, (3,3) gives 0 + 1 but is marked because x equals y.
      const bool mark = (x / 5 + y / 3) % 2 == 0 || x == y;
      switch (kind) {
        case Picture::Photo:
          // At the default size x * 4 ends at 240 and y * 7 at 252, so neither wraps and no two
          // pixels share a colour. The 61 * 37 = 2257 colours are too many for a 256-entry
          // palette.
          row[3 * x] = static_cast<uint8_t>(x * 4);
          row[3 * x + 1] = static_cast<uint8_t>(y * 7);
          row[3 * x + 2] = static_cast<uint8_t>((x * y) & 255);
          break;
        case Picture::FourColours: {
          // Tiles of 7 x 5 pixels step through the table: x = 7, y = 0 gives index 1, and x = 28
          // is back at 0.
          const TColorRec c = kFour[(x / 7 + y / 5) % 4];
          std::memcpy(row + 3 * x, &c, 3);
          break;
        }
        case Picture::Grey:
          // Three equal bytes make the pixel neutral, which the writer has to notice to choose
          // grey over a palette. The sum wraps: the last default pixel gives 180 + 180 = 360,
          // stored as 104.
          std::memset(row + 3 * x, (x * 3 + y * 5) & 255, 3);
          break;
        case Picture::TwoColours: {
          const TColorRec c = mark ? TColorRec{30, 20, 10} : TColorRec{200, 220, 240};
          std::memcpy(row + 3 * x, &c, 3);
          break;
        }
        case Picture::BlackWhite:
          // The byte is cleared when its first pixel comes up, because the next line can only set
          // bits. Pixels run from the high bit down: x = 10 is bit 0x20 of byte 1. Marked pixels
          // stay 0, and so do the padding bits after the last one.
          if (x % 8 == 0) row[x / 8] = 0;
          if (!mark) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          break;
      }
    }
  }
  return b;
}

struct Saved {
  std::vector<uint8_t> bytes;
  bool aborted = false;
  std::string message;
};

// The progress record points into the result, so an abort and its message arrive there without
// further copying. Nothing is asserted here; callers check aborted themselves. Keep p after the
// call to see the writer's decisions in it.
Saved Save(TPxBitmap& buffer, TIOParams& p) {
  Saved out;
  TPxMemoryStream s;
  TProgressRec pr;
  pr.aborted = &out.aborted;
  pr.message = &out.message;
  SaveTiffToStream(s, &buffer, pr, p);
  out.bytes = s.Bytes();
  return out;
}

// Reads with a fresh parameter record, so nothing from the save can help the reader. An abort is
// recorded as a failure but does not stop the test; the comparison that follows still runs.
TCorpusRgb Decode(const std::vector<uint8_t>& bytes) {
  TPxMemoryStream s(bytes.data(), bytes.size());
  TPxBitmap b;
  TIOParams p;
  TProgressRec pr;
  bool aborted = false;
  pr.aborted = &aborted;
  std::unique_ptr<TPxMask> mask;
  int32_t pages = 0;
  LoadTiffFromStream(b, s, pages, false, false, true, mask, false, pr, p);
  EXPECT_FALSE(aborted);
  return CorpusRgbOf(b);
}

// The error stream is merged into the output because libtiff prints its warnings there and
// LibtiffDecode searches the text for them. The exit status is not passed on. A line longer than
// the buffer arrives in pieces and is joined again by the loop.
std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* f = popen((cmd + " 2>&1").c_str(), "r");
  if (!f) return "cannot run " + cmd;
  char buf[512];
  while (fgets(buf, sizeof buf, f)) out += buf;
  pclose(f);
  return out;
}

class TiffWriterLibtiff : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    dir_ = fs::temp_directory_path() / ("pxm-tiffw-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  // Runs after a failed test too, so the intermediate files have to be looked at before this
  // point.
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the file, checks tiffinfo -D, and answers libtiff's decode.
  bool LibtiffDecode(const std::string& name, const std::vector<uint8_t>& bytes, TCorpusRgb& out) {
    const fs::path file = dir_ / (name + ".tif");
    // The stream is a temporary that is destroyed at the end of this statement. That flushes and
    // closes the file before tiffinfo opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    // With -D tiffinfo also decodes the image data, so damage inside a strip shows up in the text
    // and not just a bad tag. The quotes protect the path from the shell, so a name must not
    // contain a single quote.
    const std::string info = RunCommand("/usr/bin/tiffinfo -D '" + file.string() + "'");
    EXPECT_EQ(info.find("Warning"), std::string::npos) << name << "\n" << info;
    // Leaving out the first letter matches both "Error" and "error".
    EXPECT_EQ(info.find("rror"), std::string::npos) << name << "\n" << info;
    const fs::path rgba = dir_ / (name + ".rgba.tif"), ppm = dir_ / (name + ".ppm");
    // Python runs only if tiff2rgba succeeds. Converting to RGB drops the alpha channel that
    // tiff2rgba adds, leaving three samples to compare with our decode.
    RunCommand("/usr/bin/tiff2rgba -c none '" + file.string() + "' '" + rgba.string() + "' && /usr/bin/python3 -c \"from PIL "
        "import Image; Image.open('" + rgba.string() + "').convert('RGB').save('" + ppm.string() + "')\"");
    return ReadCorpusPpm(ppm, out);
  }

  fs::path dir_;
};

struct OutputCase {
  const char* name;
  Picture picture;
  int32_t bits, samples;
  // These are the codes of TIOParams, not always the numbers in the file: compression 0 is written
  // as tag value 1 and 10 as 8, while 4 stays 4.
  uint8_t compression, photometric;
  bool lossless;  // the decode must give back the saved picture
};

TEST_F(TiffWriterLibtiff, EveryLayoutReadsBackThroughLibtiff) {
  // The CMYK and Lab rows are not marked lossless because they change colour space, and jpeg
  // because it discards detail. The two-colours row ends up as one bit per pixel, which cannot
  // hold its two tinted colours.
  const OutputCase cases[] = {
      {"rgb", Picture::Photo, 8, 3, 0, 2, true},
      {"rgb-lzw", Picture::Photo, 8, 3, 5, 2, true},
      {"rgb-packbits", Picture::Photo, 8, 3, 8, 2, true},
      {"rgb-deflate", Picture::Photo, 8, 3, 10, 2, true},
      {"cmyk-deflate", Picture::Photo, 8, 4, 10, 5, false},
      {"palette8-deflate", Picture::FourColours, 8, 1, 10, 3, true},
      {"palette4-deflate", Picture::FourColours, 4, 1, 10, 3, true},
      {"grey8-deflate", Picture::Grey, 8, 1, 10, 1, true},
      {"bilevel-deflate", Picture::BlackWhite, 1, 1, 10, 0, true},
      {"cmyk", Picture::FourColours, 8, 4, 0, 5, false},
      {"cmyk-lzw", Picture::Photo, 8, 4, 5, 5, false},
      {"lab", Picture::Photo, 8, 3, 0, 7, false},
      {"palette8", Picture::FourColours, 8, 1, 0, 3, true},
      {"palette8-lzw", Picture::FourColours, 8, 1, 5, 3, true},
      {"palette8-packbits", Picture::FourColours, 8, 1, 8, 3, true},
      {"palette4", Picture::FourColours, 4, 1, 0, 3, true},
      {"palette2-lzw", Picture::FourColours, 2, 1, 5, 3, true},
      {"grey8", Picture::Grey, 8, 1, 0, 1, true},
      {"grey16-lzw", Picture::Grey, 16, 1, 5, 1, true},
      {"bilevel", Picture::BlackWhite, 1, 1, 0, 0, true},
      {"bilevel-mh", Picture::BlackWhite, 1, 1, 1, 0, true},
      {"bilevel-g3", Picture::BlackWhite, 1, 1, 2, 0, true},
      {"bilevel-g3-2d", Picture::BlackWhite, 1, 1, 3, 0, true},
      {"bilevel-g4", Picture::BlackWhite, 1, 1, 4, 0, true},
      {"bilevel-lzw", Picture::BlackWhite, 1, 1, 5, 0, true},
      {"bilevel-packbits", Picture::BlackWhite, 1, 1, 8, 0, true},
      {"two-colours-g4", Picture::TwoColours, 1, 1, 4, 0, false},
      {"jpeg", Picture::Photo, 8, 3, 7, 2, false},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = Make(c.picture);
    const TCorpusRgb source = CorpusRgbOf(*buffer);
    TIOParams p;
    p.SampleBits = c.bits;
    p.SampleCount = c.samples;
    p.TiffCompression = c.compression;
    p.TiffPhotometric = c.photometric;
    p.SetResolutionX(300);
    p.SetResolutionY(300);
    // A new record is filled for each case since Save may alter it. The ASSERT lines leave the
    // whole test, so after one of them fails the later cases do not run.
    const Saved saved = Save(*buffer, p);
    ASSERT_FALSE(saved.aborted) << saved.message;
    const TCorpusRgb ours = Decode(saved.bytes);
    // For a lossless row this ties our decode to the source, and the libtiff comparison below then
    // ties libtiff to the source as well. For the others only the agreement of the two decoders is
    // checked.
    if (c.lossless) {
      EXPECT_EQ(ours.pixels, source.pixels);
    }
    TCorpusRgb libtiff;
    ASSERT_TRUE(LibtiffDecode(c.name, saved.bytes, libtiff)) << "tiff2rgba did not decode it";
    // The pixel list alone does not tell a 61 x 37 picture from a 37 x 61 one, so the widths must
    // agree first.
    ASSERT_EQ(libtiff.width, ours.width);
    // libtiff's CIELab conversion is its own (its white point differs);
    // the Lab file is checked by tiffinfo and our own round trip only.
    if (c.photometric != 7) {
      EXPECT_EQ(libtiff.pixels, ours.pixels);
    }
  }
}

TEST_F(TiffWriterLibtiff, ExifBlockReadsCleanlyThroughLibtiff) {
  auto buffer = Make(Picture::Photo);
  TIOParams p;
  p.ExifPresent = true;
  p.ExifMake = "Maker";
  // The length is given because the code contains zero bytes; built from the literal alone, the
  // string would stop after "ASCII".
  p.ExifUserCommentCode = std::string("ASCII\0\0\0", 8);
  p.ExifUserComment = "comment";
  // These repeat the default size of Make, so the Exif block agrees with the picture.
  p.ExifPixelXDimension = 61;
  p.ExifPixelYDimension = 37;
  p.ExifFileSource = 3;
  p.ExifSceneType = 1;
  p.ExifVersion = "0230";
  p.ExifFlashPixVersion = "0100";
  p.ExifResolutionX = p.ExifResolutionY = 300;
  // A negative value needs the signed rational type, which an unsigned one could not hold.
  p.ExifExposureBiasValue = -0.3;
  const Saved saved = Save(*buffer, p);
  ASSERT_FALSE(saved.aborted) << saved.message;
  TCorpusRgb libtiff;
  ASSERT_TRUE(LibtiffDecode("exif", saved.bytes, libtiff));
  // Layout and compression are left at their defaults, which are expected to keep the pixels
  // exactly.
  EXPECT_EQ(libtiff.pixels, CorpusRgbOf(*buffer).pixels);
}

// The value of a tag in a written file (the first one), or -1.
struct Tags {
  explicit Tags(const std::vector<uint8_t>& bytes) : s(bytes.data(), bytes.size()), f(s, 0, false), d(f) {
    // A classic TIFF header is 8 bytes, and its last four hold the offset of the first directory.
    uint8_t head[8];
    f.ReadAt(0, head, 8);
    d.Load(f.U32(head + 4));
  }
  // The -1 lets a test state that a tag must be absent, as for 292 below. Count answers 0 in the
  // same case.
  int64_t Value(uint16_t tag) { return d.Has(tag) ? int64_t{d.Value(tag, 0)} : -1; }
  uint32_t Count(uint16_t tag) { return d.Has(tag) ? d.Find(tag)->count : 0; }
  // The order of these three matters: members are built in the order declared, and f is built on s
  // and d on f.
  TPxMemoryStream s;
  TTiffFile f;
  TTiffDir d;
};

TEST(TiffWriter, DecisionsAndTags) {
  {  // G4: WhiteIsZero with the fax tags.
    auto b = Make(Picture::BlackWhite);
    TIOParams p;
    p.SampleBits = p.SampleCount = 1;
    p.TiffCompression = 4;
    Tags t(Save(*b, p).bytes);
    // In order: Compression, PhotometricInterpretation, FillOrder, CleanFaxData and T6Options.
    EXPECT_EQ(t.Value(259), 4);
    EXPECT_EQ(t.Value(262), 0);
    EXPECT_EQ(t.Value(266), 1);
    EXPECT_EQ(t.Value(327), 0);
    EXPECT_EQ(t.Value(293), 0);
    EXPECT_EQ(t.Value(292), -1);  // T4Options belongs to Group 3 only
  }
  {  // G4 asked for a colour picture: uncompressed RGB.
    auto b = Make(Picture::Photo);
    TIOParams p;
    p.TiffCompression = 4;
    Tags t(Save(*b, p).bytes);
    EXPECT_EQ(t.Value(259), 1);
    EXPECT_EQ(t.Value(262), 2);
    EXPECT_EQ(t.Value(277), 3);
  }
  {  // 8-bit palette: 768 ColorMap values; CCITT asked for becomes none.
    auto b = Make(Picture::FourColours);
    TIOParams p;
    p.SampleCount = 1;
    p.SampleBits = 8;
    p.TiffCompression = 2;
    Tags t(Save(*b, p).bytes);
    // The record is updated to what was really done: the 2 asked for is now 0, which the file
    // states as 1.
    EXPECT_EQ(p.TiffCompression, 0);
    EXPECT_EQ(p.TiffPhotometric, 3);
    EXPECT_EQ(t.Value(259), 1);
    EXPECT_EQ(t.Value(262), 3);
    // A ColorMap has three values for each possible index: 3 * 256.
    EXPECT_EQ(t.Count(320), 768u);
  }
  {  // A grey picture: BlackIsZero without a ColorMap.
    auto b = Make(Picture::Grey);
    TIOParams p;
    p.SampleCount = 1;
    p.SampleBits = 8;
    Tags t(Save(*b, p).bytes);
    // The request is the same as for the palette above apart from compression, so it is the
    // picture's content that decides.
    EXPECT_EQ(t.Value(262), 1);
    EXPECT_EQ(t.Count(320), 0u);
  }
  {  // LZW: RGB gets the predictor, a palette does not.
    auto b = Make(Picture::FourColours);
    TIOParams rgb;
    rgb.TiffCompression = 5;
    // Predictor 2 stores differences between neighbouring pixels. That helps with sample values,
    // but palette indices that lie side by side need not be similar.
    EXPECT_EQ(Tags(Save(*b, rgb).bytes).Value(317), 2);
    TIOParams pal;
    pal.TiffCompression = 5;
    pal.SampleCount = 1;
    pal.SampleBits = 8;
    EXPECT_EQ(Tags(Save(*b, pal).bytes).Value(317), -1);
  }
  {  // Deflate: compression 8 with the predictor for true colour and grey,
     // none for a palette; the record keeps the choice.
    struct Choice {
      Picture picture;
      int32_t samples;
      int predictor;
    };
    for (const Choice& c : {Choice{Picture::Photo, 3, 2}, Choice{Picture::Grey, 1, 2}, Choice{Picture::FourColours, 1, -1}}) {
      auto b = Make(c.picture);
      TIOParams p;
      p.TiffCompression = 10;
      p.SampleCount = c.samples;
      p.SampleBits = 8;
      Tags t(Save(*b, p).bytes);
      EXPECT_EQ(p.TiffCompression, 10);
      EXPECT_EQ(t.Value(259), 8);
      EXPECT_EQ(t.Value(317), c.predictor);
    }
  }
  {  // A 3-character PageName lives inside its entry.
    auto b = Make(Picture::Photo, 4, 4);
    TIOParams p;
    p.TiffPageName = "abc";
    Tags t(Save(*b, p).bytes);
    const TTiffEntry* e = t.d.Find(285);
    ASSERT_NE(e, nullptr);
    // The count includes the closing zero. Four bytes just fill the entry's value field, so the
    // text is read from there and not through an offset.
    EXPECT_EQ(e->count, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->field), 3), "abc");
  }
}

TEST(TiffWriter, StripsOfAboutHalfAMegabyte) {
  // 3000 x 2000 RGB, rows of 9000 bytes: 34 strips of 58 rows and one of 28.
  auto b = std::make_unique<TPxBitmap>();
  b->AllocateImage(3000, 2000, px24bgr);
  TIOParams p;
  const Saved saved = Save(*b, p);
  ASSERT_FALSE(saved.aborted);
  Tags t(saved.bytes);
  // 58 rows make 522000 bytes; a 59th would give 531000 and pass 524288. 34 * 58 = 1972 rows leave
  // 28 for the last strip. The byte counts below rely on the default of no compression.
  EXPECT_EQ(t.Value(278), 58);
  std::vector<uint32_t> counts;
  ASSERT_TRUE(t.d.Array(279, counts));
  ASSERT_EQ(counts.size(), 35u);
  for (size_t i = 0; i < 34; ++i) EXPECT_EQ(counts[i], 58u * 9000);
  EXPECT_EQ(counts[34], 28u * 9000);
}

TEST(TiffWriter, MetadataRoundTrip) {
  auto b = Make(Picture::Photo, 8, 8);
  TIOParams p;
  p.TiffDocumentName = "doc";
  p.TiffImageDescription = "a description";
  p.TiffPageNumber = 2;
  p.TiffPageCount = 5;
  // The two resolutions differ so that swapping them would be noticed.
  p.SetResolutionX(150);
  p.SetResolutionY(75);
  // One IPTC dataset: the marker 0x1C, record 2, dataset 5, a two-byte length of 4 with the high
  // byte first, then the text.
  const uint8_t iptc[] = {0x1C, 0x02, 0x05, 0x00, 0x04, 'T', 'e', 's', 't'};
  p.IptcInfo.DecodeIptc(iptc, sizeof iptc);
  const Saved saved = Save(*b, p);
  TPxMemoryStream s(saved.bytes.data(), saved.bytes.size());
  TPxBitmap out;
  TIOParams q;
  TProgressRec pr;
  bool aborted = false;
  pr.aborted = &aborted;
  std::unique_ptr<TPxMask> mask;
  int32_t pages = 0;
  LoadTiffFromStream(out, s, pages, false, false, true, mask, true, pr, q);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(q.TiffDocumentName, "doc");
  EXPECT_EQ(q.TiffImageDescription, "a description");
  EXPECT_EQ(q.TiffPageNumber, 2);
  EXPECT_EQ(q.TiffPageCount, 5);
  EXPECT_EQ(q.ResolutionX, 150);
  EXPECT_EQ(q.ResolutionY, 75);
  // The block starts with the record-version dataset (2:00) the encoder adds.
  const int at = q.IptcInfo.IndexOf(2, 5);
  // Must stop the test here, since a negative index would go to Item below.
  ASSERT_GE(at, 0);
  EXPECT_EQ(std::string(q.IptcInfo.Item(at).data.begin(), q.IptcInfo.Item(at).data.end()), "Test");
}

TEST(TiffWriter, ExifOnlyStructureRoundTrips) {
  TIOParams p;
  p.ExifPresent = true;
  p.ExifMake = "Camera Maker";
  p.ExifModel = "Model 7";
  p.ExifDateTimeOriginal = "2024:01:02 03:04:05";
  // Exif keeps such numbers as fractions of two integers. The checks below allow a difference of
  // just a few units in the last place, so the fraction chosen must give back practically the same
  // double.
  p.ExifExposureTime = 0.004;
  p.ExifFNumber = 2.8;
  p.ExifExposureBiasValue = -0.7;
  p.ExifIsoSpeedRatings = {400, 0};
  p.ExifVersion = "0230";
  p.ExifFlash = 16;
  p.ExifUserCommentCode = std::string("ASCII\0\0\0", 8);
  p.ExifUserComment = "hello";
  p.ExifOrientation = 6;
  p.ExifResolutionX = 72;
  p.ExifResolutionY = 72;
  TPxMemoryStream s;
  TProgressRec pr;
  bool aborted = false;
  pr.aborted = &aborted;
  // With no picture passed, the parameters alone are written, and the result is still 1.
  EXPECT_EQ(SaveTiffToStream(s, nullptr, pr, p), 1);
  ASSERT_FALSE(aborted);
  // Writing leaves the position behind the data, and the same stream is read next.
  s.SetPosition(0);
  TPxBitmap scratch;
  TIOParams q;
  std::unique_ptr<TPxMask> mask;
  int32_t pages = 0;
  LoadTiffFromStream(scratch, s, pages, true, true, true, mask, false, pr, q);
  ASSERT_FALSE(aborted);
  EXPECT_TRUE(q.ExifPresent);
  EXPECT_EQ(q.ExifMake, "Camera Maker");
  EXPECT_EQ(q.ExifModel, "Model 7");
  EXPECT_EQ(q.ExifDateTimeOriginal, "2024:01:02 03:04:05");
  EXPECT_DOUBLE_EQ(q.ExifExposureTime, 0.004);
  EXPECT_DOUBLE_EQ(q.ExifFNumber, 2.8);
  EXPECT_DOUBLE_EQ(q.ExifExposureBiasValue, -0.7);
  EXPECT_EQ(q.ExifIsoSpeedRatings[0], 400);
  EXPECT_EQ(q.ExifVersion, "0230");
  EXPECT_EQ(q.ExifFlash, 16);
  EXPECT_EQ(q.ExifUserComment, "hello");
  EXPECT_EQ(q.ExifOrientation, 6);
  EXPECT_DOUBLE_EQ(q.ExifResolutionX, 72);
}

}  // namespace
