// Writing raw PBM (P4), PGM (P5) and PPM (P6) files.
#include <memory>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/raster/pnmcodec.h"
#include "processing/rowhelpers.h"

namespace {

// The comment part of the header: each line as line feed, "#", space, text,
// line feed. Line breaks inside a comment would end it early and turn its
// rest into header tokens, so they become spaces.
std::string CommentPart(const std::vector<std::string>& comments) {
  std::string c;
  for (std::string line : comments) {
    for (char& ch : line)
      if (ch == '\n' || ch == '\r') ch = ' ';
    c += "\n# " + line + "\n";
  }
  return c;
}

}  // namespace

void WritePnm(TPxStream& s, TPxBitmap& buffer, TIOParams& params, TProgressRec& pr) {
  const int32_t w = buffer.Width(), h = buffer.Height();
  const TPixelFormat fmt = buffer.PixelFormat();
  if (w <= 0 || h <= 0 || (fmt != px24bgr && fmt != px1bit)) return pr.Fail("There is no 24-bit or 1-bit image to save");
  const bool bits = fmt == px1bit || (params.SampleBits == 1 && params.SampleCount == 1);
  const bool grey = !bits && params.SampleBits == 8 && params.SampleCount == 1;

  // A colour buffer saved as a bitmap goes through the engine's 1-bit conversion first.
  std::unique_ptr<TPxBitmap> converted;
  if (bits && fmt != px1bit) {
    converted = std::make_unique<TPxBitmap>();
    converted->CopyFrom(buffer);
    converted->ConvertPixelFormat(px1bit);
  }
  TPxBitmap& src = converted ? *converted : buffer;

  std::string header = bits ? "P4 " : grey ? "P5 " : "P6 ";
  header += CommentPart(params.PnmComments) + std::to_string(w) + " " + std::to_string(h);
  header += bits ? "\n" : " 255\n";
  if (!CheckedWrite(pr, s, header.data(), header.size())) return;

  TRowAccessScope readOnly(src, pxRowRead);
  const size_t outBytes = bits ? (static_cast<size_t>(w) + 7) / 8 : static_cast<size_t>(w) * (grey ? 1 : 3);
  std::vector<uint8_t> out(outBytes);
  pr.Begin(h);
  for (int32_t y = 0; y < h; ++y) {
    if (pr.Aborted()) return;
    const uint8_t* row = src.RowPointer(y);
    if (bits) {
      for (size_t k = 0; k < outBytes; ++k) out[k] = static_cast<uint8_t>(~row[k]);
    } else if (grey) {
      for (int32_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(GrayLevel(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
    } else {
      for (int32_t x = 0; x < w; ++x) {
        out[3 * x] = row[3 * x + 2];
        out[3 * x + 1] = row[3 * x + 1];
        out[3 * x + 2] = row[3 * x];
      }
    }
    if (!CheckedWrite(pr, s, out.data(), outBytes)) return;
    pr.Step();
  }
}
