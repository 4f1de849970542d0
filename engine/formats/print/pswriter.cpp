/*
 * Writes one picture as a single-page PostScript program with the samples embedded in it as
 * ASCII85 text. The page placement and the sample coding are settled first, because the comment
 * header and the image program both depend on them. The program text goes out next, then the
 * samples through the ASCII85 writer, then the closing lines, all to the same stream in that
 * order. The filters named in the program must match the coding WriteSamples applies, so both are
 * driven by the same TPsData value. A failed write ends the job at once.
 */
#include "formats/print/pswriter.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/print/ascii85writer.h"
#include "formats/print/printsamples.h"
#include "formats/print/pagelayout.h"
#include "formats/print/printtext.h"
#include "formats/tiff/tiffpackbits.h"

namespace {

// Lets the JPEG encoder write through the ASCII85 encoder.
class TAscii85Stream : public TPxStream {
 public:
  explicit TAscii85Stream(TAscii85Writer& text) : text_(text) {}
  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void* buffer, size_t count) override {
    if (!text_.Write(static_cast<const uint8_t*>(buffer), count)) return 0;
    written_ += static_cast<int64_t>(count);
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // Only position queries are answered: a zero offset from the current place or the end gives
    // the count of bytes written so far. Any real move returns -1, since encoded text cannot be
    // revisited.
    return offset == 0 && origin != soBeginning ? written_ : -1;
  }
  int64_t Size() override { return written_; }

 private:
  TAscii85Writer& text_;
  int64_t written_ = 0;
};

enum class TPsData { Raw, RunLength, Jpeg };

std::string Header(const TPagePlacement& at, const std::string& title) {
  // The whole-number box is rounded outwards so that it encloses the picture: a left edge of 10.2
  // gives 10 and a right edge of 110.7 gives 111. The exact edges go into the HiRes line.
  const auto lo = [](double v) { return std::to_string(static_cast<long long>(std::floor(v))); };
  const auto hi = [](double v) { return std::to_string(static_cast<long long>(std::ceil(v))); };
  return "%!PS-Adobe-3.0 EPSF-3.0\n"
         "%%Creator: Pictomorph\n"
         "%%Title: " + DscText(title) + "\n"
         "%%BoundingBox: " + lo(at.X) + " " + lo(at.Y) + " " + hi(at.X + at.Width) + " " + hi(at.Y + at.Height) + "\n"
         "%%HiResBoundingBox: " + PointsText(at.X) + " " + PointsText(at.Y) + " " + PointsText(at.X + at.Width) + " " +
         PointsText(at.Y + at.Height) + "\n"
         "%%DocumentMedia: Plain " + PointsText(at.PageWidth) + " " + PointsText(at.PageHeight) + " 0 () ()\n"
         "%%LanguageLevel: 2\n"
         "%%DocumentData: Clean7Bit\n"
         "%%Pages: 1\n"
         "%%EndComments\n"
         "%%Page: 1 1\n";
}

// The image operator reads the samples through the decoding filters from
// the file itself. It runs inside a procedure, scanned whole before the
// data, which then flushes both filters to their end marks so that reading
// goes on exactly after the data.
std::string ImageProgram(const TPagePlacement& at, int32_t w, int32_t h, bool bilevel, TPsData data) {
  // This save is paired with the restore in WritePostScript's closing lines, which undoes the
  // translation, the scaling and the two definitions before showpage.
  std::string ps = "save\n" + PointsText(at.X) + " " + PointsText(at.Y) + " translate\n" + PointsText(at.Width) +
                   " " + PointsText(at.Height) + " scale\n" +
                   (bilevel ? "/DeviceGray setcolorspace\n" : "/DeviceRGB setcolorspace\n") +
                   "/PxSource currentfile /ASCII85Decode filter def\n";
  ps += data == TPsData::RunLength ? "/PxData PxSource /RunLengthDecode filter def\n"
        : data == TPsData::Jpeg    ? "/PxData PxSource /DCTDecode filter def\n"
                                   : "/PxData PxSource def\n";
  // The negative height in the matrix flips the picture, as rows arrive top first while
  // PostScript's y axis points up. At the top of the unit square, y = 1 maps to -h + h = 0, the
  // first row.
  ps += "{ << /ImageType 1 /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
        (bilevel ? " /BitsPerComponent 1 /Decode [0 1]" : " /BitsPerComponent 8 /Decode [0 1 0 1 0 1]") +
        " /ImageMatrix [" + std::to_string(w) + " 0 0 -" + std::to_string(h) + " 0 " + std::to_string(h) +
        "] /DataSource PxData >> image PxData flushfile PxSource flushfile } exec\n";
  return ps;
}

bool WriteSamples(TAscii85Writer& text, TPxBitmap& buffer, const TIOParams& params, TPsData data,
                  TProgressRec& pr) {
  if (data == TPsData::Jpeg) {
    TAscii85Stream out(text);
    return WriteJpegSamples(out, buffer, params, false, pr);  // Level 2 has no progressive JPEG
  }
  if (data == TPsData::Raw) {
    return ForEachPrintRow(buffer, pr, [&](const uint8_t* row, size_t n) { return text.Write(row, n); });
  }
  std::vector<uint8_t> packed;
  const bool rows = ForEachPrintRow(buffer, pr, [&](const uint8_t* row, size_t n) {
    packed.clear();
    // Each row is packed on its own, so no run crosses a row boundary.
    EncodeRowPackBits(row, static_cast<int32_t>(n), packed);
    return text.Write(packed.data(), packed.size());
  });
  // In the RunLengthDecode filter's format a length byte of 128 marks the end of the data. It is
  // written once, after the last row, and not at all if a row failed.
  const uint8_t endOfData = 128;
  return rows && text.Write(&endOfData, 1);
}

}  // namespace

void WritePostScript(TPxStream& s, TPxBitmap& buffer, TIOParams& params, TProgressRec& pr) {
  const int32_t w = buffer.Width(), h = buffer.Height();
  if (w <= 0 || h <= 0) return pr.Fail("There is no image to save");
  const bool bilevel = PrintSamplesOf(buffer).Bilevel;
  const TPagePlacement at =
      PlaceOnPage(w, h, params.ResolutionX, params.ResolutionY, params.PsPaperWidth, params.PsPaperHeight);
  // JPEG applies to colour pictures only; a bilevel picture asking for it gets run-length coding,
  // as does any setting other than 0 and 2.
  const TPsData data = params.PsCompression == 0                 ? TPsData::Raw
                       : params.PsCompression == 2 && !bilevel ? TPsData::Jpeg
                                                                : TPsData::RunLength;
  const std::string head = Header(at, params.DocumentTitle) + ImageProgram(at, w, h, bilevel, data);
  if (!CheckedWrite(pr, s, head.data(), head.size())) return;
  TAscii85Writer text(s, pr);
  // Finish has to succeed before the closing lines are written, because they go straight to the
  // stream and not through the encoder.
  if (!WriteSamples(text, buffer, params, data, pr) || !text.Finish()) return;
  const std::string tail = "restore\nshowpage\n%%Trailer\n%%EOF\n";
  CheckedWrite(pr, s, tail.data(), tail.size());
}
