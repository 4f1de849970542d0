// Writing Targa files.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/raster/lebytes.h"
#include "formats/raster/tgacodec.h"
#include "formats/raster/tgaextension.h"
#include "formats/raster/tgarle.h"
#include "formats/raster/writesource.h"
#include "processing/quantizer.h"
#include "processing/rowhelpers.h"

namespace {

// True when some pixel of the mask is below 255.
bool HasTransparency(const TPxMask* alpha, int32_t w, int32_t h) {
  // A mask of another size counts as no mask, so the image is then saved without alpha.
  if (!alpha || alpha->Width != w || alpha->Height != h) return false;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* m = alpha->MaskRow(y);
    if (std::any_of(m, m + w, [](uint8_t v) { return v < 255; })) return true;
  }
  return false;
}

}  // namespace

// Settles depth and packing first, since header, palette and row layout depend on them, then
// writes everything in file order. It changes params on the way: TgaCompressed may be switched off
// and the colour map replaced.
void WriteTga(TPxStream& s, TPxBitmap& buffer, TIOParams& params, const TPxMask* alpha, TProgressRec& pr) {
  const int32_t w = buffer.Width(), h = buffer.Height();
  const TPixelFormat fmt = buffer.PixelFormat();
  if (w <= 0 || h <= 0 || (fmt != px24bgr && fmt != px1bit)) return pr.Fail("There is no 24-bit or 1-bit image to save");
  if (w > 65535 || h > 65535) return pr.Fail("Targa files hold images of at most 65535 x 65535 pixels");
  const int64_t start = s.Position();

  int depth = 24;
  // One sample per pixel gives 1, 4 or 8 bits, and any bit count other than 1 or 4 becomes 8; the
  // mask is then not consulted.
  if (params.SampleCount == 1) depth = params.SampleBits == 1 ? 1 : params.SampleBits == 4 ? 4 : 8;
  else if (HasTransparency(alpha, w, h)) depth = 32;
  // Only 8-bit and 24-bit images are run-length packed. The choice goes back into params, which
  // BuildTgaExtension receives later.
  if (depth == 1 || depth == 4 || depth == 32) params.TgaCompressed = false;
  const bool rle = params.TgaCompressed;
  const bool grey = depth == 8 && params.TgaGrayscale;
  const bool mapped = depth == 4 || (depth == 8 && !grey);

  // Depth 1 is written as black and white, whatever two colours the picture has.
  TWriteSource source(buffer, depth == 1);
  TPxBitmap& src = source.Image();
  // Quantize fills source.Palette, so it has to run before the palette is copied to params or
  // written out.
  const TPxQuantizer* quantizer = depth == 4 || depth == 8 ? &source.Quantize(1 << depth) : nullptr;
  const std::vector<TColorRec>& palette = source.Palette;
  if (quantizer) {
    params.ColorMap = palette;
    params.ColorMapCount = static_cast<int32_t>(palette.size());
  }

  // The length byte also counts the closing zero, so 254 characters give 255, the most it can
  // hold.
  const std::string id = params.TgaImageId.substr(0, 254);
  uint8_t header[18] = {};
  header[0] = static_cast<uint8_t>(id.size() + 1);
  header[1] = mapped ? 1 : 0;
  // Type 1 is colour-mapped, 2 true colour and 3 black and white; 8 more marks run-length packing,
  // so a packed 8-bit palette image gets 9.
  header[2] = static_cast<uint8_t>((depth == 1 || grey ? 3 : mapped ? 1 : 2) + (rle ? 8 : 0));
  LePut16(header + 5, mapped ? 1u << depth : 0);
  header[7] = mapped ? 24 : 0;
  LePut16(header + 8, static_cast<uint32_t>(params.TgaOriginX));
  LePut16(header + 10, static_cast<uint32_t>(params.TgaOriginY));
  LePut16(header + 12, static_cast<uint32_t>(w));
  LePut16(header + 14, static_cast<uint32_t>(h));
  // Sixteen colours are stored a byte per pixel: Targa readers know no
  // packed 4-bit pixels.
  header[16] = static_cast<uint8_t>(depth == 4 ? 8 : depth);
  // 0x20 puts the first row at the top, matching the order of the row loop below; the 8 in 0x28
  // declares eight alpha bits.
  header[17] = depth == 32 ? 0x28 : 0x20;
  std::vector<uint8_t> head(header, header + sizeof header);
  head.insert(head.end(), id.begin(), id.end());
  head.push_back(0);
  if (mapped)
    for (const TColorRec& c : palette) head.insert(head.end(), {c.b, c.g, c.r});
  if (!CheckedWrite(pr, s, head.data(), head.size())) return;

  std::array<uint8_t, 256> greyOf{};
  // Grey pixels go through the quantizer too: this table turns each palette index into the grey
  // level of its colour, and no palette is stored.
  if (grey)
    for (size_t i = 0; i < 256; ++i) greyOf[i] = static_cast<uint8_t>(GrayLevel(palette[i].r, palette[i].g, palette[i].b));

  const size_t pixelBytes = depth == 32 ? 4 : depth == 24 ? 3 : 1;
  const size_t plainBytes = depth == 1 ? (static_cast<size_t>(w) + 7) / 8 : static_cast<size_t>(w) * pixelBytes;
  std::vector<uint8_t> row(plainBytes);
  std::vector<uint8_t> packed(rle ? TgaRleCapacity(static_cast<size_t>(w), pixelBytes) : 0);
  {
    TRowAccessScope readOnly(src, pxRowRead);
    pr.Begin(h);
    for (int32_t y = 0; y < h && !pr.Aborted(); ++y) {
      const uint8_t* in = src.RowPointer(y);
      switch (depth) {
        case 1: std::copy_n(in, plainBytes, row.begin()); break;
        case 4:
        case 8:
          quantizer->MapRow(in, w, row.data());
          if (grey)
            for (int32_t x = 0; x < w; ++x) row[x] = greyOf[row[x]];
          break;
        case 24: std::copy_n(in, plainBytes, row.begin()); break;
        default: {
          // Depth 32 is chosen only after HasTransparency accepted the mask, so it is non-null and
          // has the image's size.
          const uint8_t* m = alpha->MaskRow(y);
          for (int32_t x = 0; x < w; ++x) {
            std::copy_n(in + 3 * x, 3, &row[4 * x]);
            row[4 * x + 3] = m[x];
          }
          break;
        }
      }
      const uint8_t* out = row.data();
      size_t bytes = plainBytes;
      if (rle) {
        bytes = EncodeTgaRleRow(row.data(), static_cast<size_t>(w), pixelBytes, packed.data());
        out = packed.data();
      }
      if (!CheckedWrite(pr, s, out, bytes)) break;
      pr.Step();
    }
  }

  std::array<uint8_t, kTgaExtensionSize> area;
  BuildTgaExtension(params, area.data());
  // Taken before the area is written: the footer stores this offset, counted from start and not
  // from the beginning of the stream.
  const int64_t extensionAt = s.Position();
  uint8_t footer[kTgaFooterSize];
  BuildTgaFooter(static_cast<uint32_t>(extensionAt - start), footer);
  if (CheckedWrite(pr, s, area.data(), area.size())) CheckedWrite(pr, s, footer, sizeof footer);
}
