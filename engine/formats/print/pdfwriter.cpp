/*
 * Writes a one-page PDF front to back without seeking. WritePdf picks the compression and the
 * placement, then emits the objects in number order through TPdfFile, which notes the offset of
 * each for the closing cross-reference table. The image data goes straight to the same stream, so
 * its length is measured from stream positions and stored in an object of its own after the data.
 */
#include "formats/print/pdfwriter.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/print/deflatewriter.h"
#include "formats/print/printsamples.h"
#include "formats/print/pagelayout.h"
#include "formats/print/printtext.h"

namespace {

// The dictionaries below spell these numbers out, as in "4 0 R" for kImage, so a change of order
// here must be made there too. kObjectCount is 8: seven objects and the free entry 0.
enum TPdfObject { kCatalog = 1, kPages, kPage, kImage, kImageLength, kContents, kInfo, kObjectCount };

// Writes the file's text and remembers where each object starts, for the
// cross-reference table.
class TPdfFile {
 public:
  // Offsets count from where the stream stood at construction, so the PDF may begin in the middle
  // of a stream.
  TPdfFile(TPxStream& s, TProgressRec& pr) : s_(s), pr_(pr), start_(s.Position()), offsets_(kObjectCount, 0) {}

  bool Put(const std::string& text) { return CheckedWrite(pr_, s_, text.data(), text.size()); }
  int64_t Offset() { return s_.Position() - start_; }
  // Must be called just before the object's text, because the offset is taken from the current
  // position.
  bool Begin(int object) {
    offsets_[object] = Offset();
    return Put(std::to_string(object) + " 0 obj\n");
  }
  bool Object(int object, const std::string& body) { return Begin(object) && Put(body + "\nendobj\n"); }

  // Call this after all objects are written; one never begun would be listed at offset 0.
  bool Finish() {
    const int64_t xref = Offset();
    std::string table = "xref\n0 " + std::to_string(kObjectCount) + "\n0000000000 65535 f \n";
    char entry[24];
    for (int i = 1; i < kObjectCount; ++i) {
      // Entries must be exactly 20 bytes, hence the blank before the line end. The catalogue
      // follows 15 bytes of header, so its entry begins 0000000015.
      std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offsets_[i]));
      table += entry;
    }
    table += "trailer\n<< /Size " + std::to_string(kObjectCount) + " /Root 1 0 R /Info " + std::to_string(kInfo) +
             " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Put(table);
  }

 private:
  TPxStream& s_;
  TProgressRec& pr_;
  int64_t start_;
  std::vector<int64_t> offsets_;
};

// The image's samples: JPEG data straight from the JPEG encoder, or the rows
// raw or through Flate.
bool WriteSamples(TPxStream& s, TPxBitmap& buffer, const TIOParams& params, bool jpeg, bool flate,
                  TProgressRec& pr) {
  if (jpeg) return WriteJpegSamples(s, buffer, params, params.JpegProgressive, pr);
  if (!flate) return ForEachPrintRow(buffer, pr, [&](const uint8_t* row, size_t n) { return CheckedWrite(pr, s, row, n); });
  TDeflateWriter z(s, pr);
  // The compressor is finished only when all rows went in; after a failure the stream is left
  // incomplete.
  return ForEachPrintRow(buffer, pr, [&](const uint8_t* row, size_t n) { return z.Write(row, n); }) && z.Finish();
}

}  // namespace

void WritePdf(TPxStream& s, TPxBitmap& buffer, TIOParams& params, TProgressRec& pr) {
  const int32_t w = buffer.Width(), h = buffer.Height();
  if (w <= 0 || h <= 0) return pr.Fail("There is no image to save");
  const TPrintSamples samples = PrintSamplesOf(buffer);
  const TPagePlacement at =
      PlaceOnPage(w, h, params.ResolutionX, params.ResolutionY, params.PdfPaperWidth, params.PdfPaperHeight);
  // Bilevel pictures never become JPEG: with PdfCompression 2 they fall through to Flate. With 0
  // both flags are false and the samples go out raw.
  const bool jpeg = !samples.Bilevel && params.PdfCompression == 2;
  const bool flate = !jpeg && params.PdfCompression != 0;

  TPdfFile pdf(s, pr);
  // The second line's high bytes mark the file as binary for transfer tools.
  if (!pdf.Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")) return;
  if (!pdf.Object(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>")) return;
  if (!pdf.Object(kPages, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")) return;
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + PointsText(at.PageWidth) + " " +
                           PointsText(at.PageHeight) + "] /Resources << /XObject << /Im0 4 0 R >> /ProcSet [/PDF " +
                           (samples.Bilevel ? "/ImageB" : "/ImageC") + "] >> /Contents 6 0 R >>";
  if (!pdf.Object(kPage, page)) return;

  std::string image = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                      std::to_string(h) +
                      (samples.Bilevel ? " /ColorSpace /DeviceGray /BitsPerComponent 1"
                                       : " /ColorSpace /DeviceRGB /BitsPerComponent 8");
  if (jpeg) image += " /Filter /DCTDecode";
  if (flate) image += " /Filter /FlateDecode";
  // The length is not known yet, so the dictionary refers to object 5, written once the data has
  // been counted.
  image += " /Length 5 0 R >>\nstream\n";
  if (!pdf.Begin(kImage) || !pdf.Put(image)) return;
  const int64_t dataStart = pdf.Offset();
  if (!WriteSamples(s, buffer, params, jpeg, flate, pr)) return;
  // Taken before the line end that precedes endstream, which is not part of the data.
  const int64_t dataLength = pdf.Offset() - dataStart;
  if (!pdf.Put("\nendstream\nendobj\n")) return;
  if (!pdf.Object(kImageLength, std::to_string(dataLength))) return;

  // PDF draws an image as a unit square, so the matrix scales it to its size in points and moves
  // it to its lower-left corner. A picture of 300 x 150 points centred on a 600 x 400 page gets
  // 300 0 0 150 150 125. The q and Q pair keeps the change local.
  const std::string draw = "q " + PointsText(at.Width) + " 0 0 " + PointsText(at.Height) + " " + PointsText(at.X) +
                           " " + PointsText(at.Y) + " cm /Im0 Do Q\n";
  // The size includes the line end that closes draw, so endstream can follow directly.
  if (!pdf.Object(kContents, "<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "endstream")) {
    return;
  }
  if (!pdf.Object(kInfo, "<< /Title " + PdfTextString(params.DocumentTitle) + " /Producer (Pictomorph) >>")) return;
  pdf.Finish();
}
