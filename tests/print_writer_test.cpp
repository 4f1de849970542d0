// PostScript and PDF output, read back by real readers: Ghostscript renders
// the EPS files and poppler's pdftoppm the PDF files, and the rendered page
// must show the pixels written (exactly for lossless data, closely for
// JPEG data). Also where the picture lands on paper, and the title.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/imageio.h"
#include "core/ioparams.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "corpustest_util.h"
#include "formats/print/pagelayout.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

// Four coloured quarters with a gradient band, or a 1-bit checkerboard
// whose width is no multiple of 8; or, large, noise that compresses badly,
// so that the encoders fill and flush many output blocks.
void MakePicture(TPxBitmap& b, bool bilevel, bool large = false) {
  if (large) {
    b.AllocateImage(700, 500, px24bgr);
    uint32_t seed = 12345;
    for (int y = 0; y < 500; ++y) {
      uint8_t* row = b.RowPointer(y);
      for (int i = 0; i < 2100; ++i) {
        seed = seed * 1103515245u + 12345u;
        row[i] = static_cast<uint8_t>(seed >> 24);
      }
    }
    return;
  }
  if (bilevel) {
    b.AllocateImage(37, 21, px1bit);
    for (int y = 0; y < 21; ++y) {
      uint8_t* row = b.RowPointer(y);
      for (int x = 0; x < 37; ++x) {
        if (((x / 4) + (y / 3)) % 2) row[x >> 3] |= 0x80 >> (x & 7);
        else row[x >> 3] &= ~(0x80 >> (x & 7));
      }
    }
    return;
  }
  b.AllocateImage(48, 32, px24bgr);
  for (int y = 0; y < 32; ++y) {
    uint8_t* row = b.RowPointer(y);
    for (int x = 0; x < 48; ++x) {
      uint8_t r = x < 24 ? 230 : 20, g = y < 16 ? 200 : 40, bl = (x / 4 + y / 4) % 2 ? 60 : 180;
      if (y >= 12 && y < 20) r = g = bl = static_cast<uint8_t>(x * 5);
      row[3 * x] = bl;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
    }
  }
}

bool RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The readers used: Ghostscript for both formats, poppler for PDF.
enum class Reader { Ghostscript, Poppler };

// Renders a written file at 72 dots per inch, one pixel per point; false
// when the reader rejects it. Poppler smooths the edges of pictures, so its
// page is rendered 4 times finer and sampled at the centre of each point.
// The page comes back through the engine's own PNM reader, which takes the
// comments Ghostscript writes into its header.
bool Render(Reader reader, const fs::path& file, TCorpusRgb& page) {
  const fs::path ppm = file.parent_path() / "page.ppm";
  fs::remove(ppm);
  const bool ok =
      reader == Reader::Poppler
          ? RunQuietly("pdftoppm -r 288 -singlefile '" + file.string() + "' '" + (file.parent_path() / "page").string() + "'")
          : RunQuietly("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=ppmraw -r72 -sOutputFile='" + ppm.string() +
                       "' '" + file.string() + "'");
  if (!ok) return false;
  TImageIO io;
  io.LoadPnmFile(ppm.string());
  if (io.Aborted()) return false;
  page = CorpusRgbOf(*io.Buffer());
  if (reader == Reader::Poppler) {
    TCorpusRgb fine = std::move(page);
    page.width = fine.width / 4;
    page.height = fine.height / 4;
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        const uint8_t* p = &fine.pixels[3 * ((4 * static_cast<size_t>(y) + 2) * fine.width + 4 * x + 2)];
        page.pixels.insert(page.pixels.end(), p, p + 3);
      }
    }
  }
  return true;
}

double MeanDifference(const TCorpusRgb& a, const TCorpusRgb& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return sum / a.pixels.size();
}

// What a JPEG decoder shows of the picture stored as JPEG with the default
// settings: the engine's own JPEG writer and reader, tested against
// libjpeg-turbo's tools elsewhere.
TCorpusRgb ThroughJpeg(TPxBitmap& picture) {
  TPxBitmap copy;
  copy.CopyFrom(picture);
  TImageIO io;
  io.AttachBuffer(&copy);
  TPxMemoryStream jpeg;
  io.SaveJpegStream(jpeg);
  jpeg.SetPosition(0);
  io.LoadJpegStream(jpeg);
  return CorpusRgbOf(copy);
}

struct PrintCase {
  const char* name;        // the extension picks the writer
  uint8_t compression;     // PsCompression or PdfCompression
  bool bilevel;
  double tolerance;        // mean difference allowed; 0 = exact
  bool jpeg = false;       // the data is JPEG: compare with a JPEG decode
  bool large = false;
};

class PrintRoundTrip : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintRoundTrip, ReaderShowsTheWrittenPixels) {
  const PrintCase& c = GetParam();
  ScratchDir dir;
  TPxBitmap picture;
  MakePicture(picture, c.bilevel, c.large);
  const TCorpusRgb expected = c.jpeg ? ThroughJpeg(picture) : CorpusRgbOf(picture);

  TImageIO io;
  io.AttachBuffer(&picture);
  TIOParams& p = io.Params();
  p.ResolutionX = p.ResolutionY = 72;  // one pixel per point
  p.PsPaperWidth = p.PsPaperHeight = p.PdfPaperWidth = p.PdfPaperHeight = 0;  // page = picture
  p.PsCompression = p.PdfCompression = c.compression;
  const fs::path file = dir / c.name;
  io.SaveImageFile(file.string());
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  EXPECT_EQ(p.FileFormat, file.extension() == ".pdf" ? ffPdf : ffPostScript);

  for (const Reader reader : {Reader::Ghostscript, Reader::Poppler}) {
    if (reader == Reader::Poppler && file.extension() != ".pdf") continue;
    SCOPED_TRACE(reader == Reader::Poppler ? "pdftoppm" : "gs");
    TCorpusRgb shown;
    ASSERT_TRUE(Render(reader, file, shown)) << "the reader rejected " << c.name;
    ASSERT_EQ(shown.width, expected.width);
    ASSERT_EQ(shown.height, expected.height);
    const double difference = MeanDifference(shown, expected);
    if (c.tolerance == 0) {
      EXPECT_TRUE(shown.pixels == expected.pixels) << "mean difference " << difference;
    } else {
      EXPECT_LT(difference, c.tolerance);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, PrintRoundTrip,
    ::testing::Values(PrintCase{"raw.pdf", 0, false, 0}, PrintCase{"flate.pdf", 1, false, 0},
                      PrintCase{"jpeg.pdf", 2, false, 1, true}, PrintCase{"bilevel.pdf", 2, true, 0},
                      PrintCase{"raw.eps", 0, false, 0}, PrintCase{"runs.eps", 1, false, 0},
                      PrintCase{"jpeg.ps", 2, false, 1, true}, PrintCase{"bilevel.ps", 1, true, 0},
                      PrintCase{"large.pdf", 1, false, 0, false, true}, PrintCase{"large.eps", 0, false, 0, false, true}),
    [](const auto& info) {
      std::string n = info.param.name;
      n[n.find('.')] = '_';
      return n;
    });

TEST(PageLayout, SizedFromResolutionFittedAndCentred) {
  struct Case {
    int32_t w, h, dpiX, dpiY, paperW, paperH;
    TPagePlacement want;
  } cases[] = {
      // 300 dpi on A4: 2 x 1 inches, centred.
      {600, 300, 300, 300, 595, 842, {595, 842, 225.5, 385, 144, 72}},
      // Wider than the page: scaled to the page width, aspect kept.
      {2380, 100, 72, 72, 595, 842, {595, 842, 0, 408.5, 595, 25}},
      // No resolution counts as 72 dpi; paper 0 makes the page the picture.
      {50, 40, 0, 0, 0, 0, {50, 40, 0, 0, 50, 40}},
      // Different horizontal and vertical resolutions.
      {100, 100, 144, 72, 0, 0, {50, 100, 0, 0, 50, 100}},
  };
  for (const Case& c : cases) {
    const TPagePlacement at = PlaceOnPage(c.w, c.h, c.dpiX, c.dpiY, c.paperW, c.paperH);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_DOUBLE_EQ(at.PageWidth, c.want.PageWidth);
    EXPECT_DOUBLE_EQ(at.PageHeight, c.want.PageHeight);
    EXPECT_DOUBLE_EQ(at.X, c.want.X);
    EXPECT_DOUBLE_EQ(at.Y, c.want.Y);
    EXPECT_DOUBLE_EQ(at.Width, c.want.Width);
    EXPECT_DOUBLE_EQ(at.Height, c.want.Height);
  }
}

// The default paper is A4; the picture sits in its middle and the title,
// with characters PDF must escape or encode, reads back as written.
TEST(PdfWriter, A4PageCentredPictureAndTitle) {
  ScratchDir dir;
  TPxBitmap picture;
  MakePicture(picture, false);
  TImageIO io;
  io.AttachBuffer(&picture);
  io.Params().ResolutionX = io.Params().ResolutionY = 72;
  io.Params().DocumentTitle = "Gr\xC3\xBC\xC3\x9F" "e (draft) \\ 1";
  const fs::path file = dir / "page.pdf";
  io.SavePdfFile(file.string());
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();

  ASSERT_EQ(std::system(("pdfinfo '" + file.string() + "' > '" + (dir / "info.txt").string() + "' 2>&1").c_str()), 0);
  const std::string info = ReadText(dir / "info.txt");
  EXPECT_NE(info.find("Title:           Gr\xC3\xBC\xC3\x9F" "e (draft) \\ 1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;

  TCorpusRgb page;
  ASSERT_TRUE(Render(Reader::Poppler, file, page));
  ASSERT_EQ(page.width, 595);
  ASSERT_EQ(page.height, 842);
  const auto at = [&](int x, int y) { return &page.pixels[3 * (static_cast<size_t>(y) * page.width + x)]; };
  // The picture spans x 273.5..321.5 and y 405..437 from the top: its
  // top-left quarter is reddish-green, the page around it white.
  const uint8_t* inside = at(280, 410);
  EXPECT_GT(inside[0], 180);
  EXPECT_GT(inside[1], 150);
  for (const auto& [x, y] : {std::pair{270, 420}, {325, 420}, {300, 400}, {300, 442}}) {
    const uint8_t* outside = at(x, y);
    EXPECT_EQ(outside[0] + outside[1] + outside[2], 3 * 255) << x << "," << y;
  }
}

}  // namespace
