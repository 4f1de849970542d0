// Writing PCX files.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "core/writeresolution.h"
#include "formats/raster/lebytes.h"
#include "formats/raster/pcxcodec.h"
#include "formats/raster/writesource.h"
#include "processing/quantizer.h"
#include "processing/rowhelpers.h"

namespace {

void PutRgb(uint8_t* p, const TColorRec& c) {
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

}  // namespace

// Writes the 128-byte header, then one line after another, then the palette of an 8-bit image.
// ColorMap is replaced for 4 and 8 bits and left alone otherwise.
void WritePcx(TPxStream& s, TPxBitmap& buffer, TIOParams& params, TProgressRec& pr) {
  const int32_t w = buffer.Width(), h = buffer.Height();
  const TPixelFormat fmt = buffer.PixelFormat();
  if (w <= 0 || h <= 0 || (fmt != px24bgr && fmt != px1bit)) return pr.Fail("There is no 24-bit or 1-bit image to save");
  if (w > 65535 || h > 65535) return pr.Fail("PCX files hold images of at most 65535 x 65535 pixels");

  // SampleBits of 1 means one bit per pixel whatever SampleCount says. Totals other than 1, 4 and
  // 8, such as 2 or 16, are written as 24 bits.
  const int asked = params.SampleBits == 1 ? 1 : params.SampleBits * params.SampleCount;
  const int depth = asked == 1 || asked == 4 || asked == 8 ? asked : 24;
  const bool rle = params.PcxCompressed;

  TWriteSource source(buffer, depth == 1);
  TPxBitmap& src = source.Image();
  const TPxQuantizer* quantizer = depth == 4 || depth == 8 ? &source.Quantize(1 << depth) : nullptr;
  const std::vector<TColorRec>& palette = source.Palette;

  const int planes = depth == 24 ? 3 : 1;
  const size_t used = depth == 1 ? (static_cast<size_t>(w) + 7) / 8 : depth == 4 ? (static_cast<size_t>(w) + 1) / 2
                                                                                  : static_cast<size_t>(w);
  // Lines have an even length: 10 pixels at 4 bits use 5 bytes and take 6.
  const size_t lineBytes = used + (used & 1);
  uint8_t header[128] = {10, static_cast<uint8_t>(params.PcxVersion), static_cast<uint8_t>(rle ? 1 : 0),
                         static_cast<uint8_t>(depth == 24 ? 8 : depth)};
  // The left and top edges stay 0, so the last column and row are the size less one.
  LePut16(header + 8, static_cast<uint32_t>(w - 1));
  LePut16(header + 10, static_cast<uint32_t>(h - 1));
  LePut16(header + 12, static_cast<uint32_t>(ResolutionToWrite(params.ResolutionX)));
  LePut16(header + 14, static_cast<uint32_t>(ResolutionToWrite(params.ResolutionY)));
  if (depth == 1) {
    PutRgb(header + 16, source.Dark);
    PutRgb(header + 19, source.Light);
  } else if (depth == 4) {
    for (int i = 0; i < 16; ++i) PutRgb(header + 16 + 3 * i, palette[i]);
  }
  header[65] = static_cast<uint8_t>(planes);
  LePut16(header + 66, static_cast<uint32_t>(lineBytes));
  LePut16(header + 68, depth == 24 ? 0 : 1);
  if (!CheckedWrite(pr, s, header, sizeof header)) return;

  // As long as the larger of its two uses: at 4 bits, 10 pixels need 10 index bytes first and 6
  // line bytes after packing.
  std::vector<uint8_t> line(std::max(lineBytes, static_cast<size_t>(w)));  // indices or one plane
  std::vector<uint8_t> out(2 * (static_cast<size_t>(w) + 1) * planes);
  {
    TRowAccessScope readOnly(src, pxRowRead);
    pr.Begin(h);
    for (int32_t y = 0; y < h; ++y) {
      if (pr.callback) pr.callback(pr.sender, static_cast<int>(y * 100.0 / h));
      if (pr.Aborted()) return;
      const uint8_t* in = src.RowPointer(y);
      size_t n = 0;
      if (depth == 24) {
        for (int c = 0; c < 3; ++c) {
          if (rle) {
            // Pixels lie as blue, green, red and the file wants red first, so plane 0 starts at
            // offset 2. EncodePcxLine adds the padding byte for an odd width itself.
            n += EncodePcxLine(&out[n], in, static_cast<size_t>(w), 3, static_cast<size_t>(2 - c));
          } else {
            for (int32_t x = 0; x < w; ++x) out[n + x] = in[3 * x + 2 - c];
            std::fill(&out[n + w], &out[n + lineBytes], 0);
            n += lineBytes;
          }
        }
      } else {
        std::fill(line.begin(), line.end(), 0);
        if (depth == 1) {
          std::copy_n(in, used, line.begin());
        } else {
          quantizer->MapRow(in, w, line.data());
          // Packs in place: the byte written at x / 2 lies at or before those just read, so no
          // index is lost. Indices 3 and 10 make 0x3A; an odd last pixel gets 0 beside it.
          if (depth == 4)
            for (int32_t x = 0; x < w; x += 2)
              line[x >> 1] = static_cast<uint8_t>(line[x] << 4 | (x + 1 < w ? line[x + 1] & 15 : 0));
          // Indices left over behind the packed bytes would otherwise go out as the padding byte.
          std::fill(line.begin() + static_cast<std::ptrdiff_t>(used), line.end(), 0);
        }
        if (rle) n = EncodePcxLine(out.data(), line.data(), used, 1, 0);
        else n = std::copy_n(line.begin(), lineBytes, out.begin()) - out.begin();
      }
      if (!CheckedWrite(pr, s, out.data(), n)) return;
      pr.count = y + 1;
    }
  }
  // Comes after the last line, since ReadPcx looks for the colours in the final 768 bytes; nothing
  // may follow.
  if (depth == 8 && !pr.Aborted()) {
    std::vector<uint8_t> tail(769);
    tail[0] = 0x0C;
    for (int i = 0; i < 256; ++i) PutRgb(&tail[1 + 3 * i], palette[i]);
    CheckedWrite(pr, s, tail.data(), tail.size());
  }
  if (depth == 4 || depth == 8) {
    params.ColorMap = palette;
    params.ColorMapCount = static_cast<int32_t>(palette.size());
  }
}
