// Writing multi-image icon files.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "core/writeresolution.h"
#include "formats/raster/icocodec.h"
#include "formats/raster/icoresize.h"
#include "formats/raster/lebytes.h"
#include "processing/quantizer.h"
#include "processing/rowhelpers.h"

namespace {

// Turns a requested bit count into the depth to write. 0 derives it from the sample layout: 3 x 8
// bits give 24, 4 x 8 give 32, one sample of 1 or 4 bits keeps its size, and anything else becomes
// 8. Requests not listed, such as 16, become 24.
int DepthOf(int32_t bitCount, const TIOParams& p) {
  switch (bitCount) {
    case 1: case 4: case 8: case 32: return bitCount;
    case 0:
      if (p.SampleCount == 3 && p.SampleBits == 8) return 24;
      if (p.SampleCount == 4 && p.SampleBits == 8) return 32;
      if (p.SampleCount == 1 && (p.SampleBits == 1 || p.SampleBits == 4)) return p.SampleBits;
      return 8;
    default: return 24;
  }
}

// What the directory has to state about an image once it is encoded; offset counts from the start
// of the icon.
struct Written {
  int depth = 24;
  uint32_t size = 0, offset = 0;
};

// Alpha of pixel x in a row of an alpha plane (255 without one).
uint8_t AlphaAt(const uint8_t* a, int32_t x) { return a ? a[x] : 255; }

// Encodes one resized image (colour bitmap and AND mask) into out.
void EncodeImage(TPxBitmap& work, int depth, TIOParams& params, std::vector<uint8_t>& out) {
  // Appends the header, the palette, the colour rows and the AND mask, in that order. work has to
  // be px1bit for depth 1 and px24bgr otherwise, as its rows are copied or mapped without a
  // further check.
  const int32_t w = work.Width(), h = work.Height();
  const size_t colourRow = static_cast<size_t>(RowBytes(w, depth)), andRow = static_cast<size_t>(RowBytes(w, 1));
  TPxBitmap* alpha = work.HasAlphaPlane() ? work.AlphaPlane() : nullptr;

  std::vector<TColorRec> palette;
  std::unique_ptr<TPxQuantizer> quantizer;
  if (depth == 4 || depth == 8) {
    // Entry 0 is kept for transparent pixels; the picture gets the others.
    palette.assign(size_t{1} << depth, TColorRec{});
    // The quantizer fills the table from entry 1 and so gets 15 or 255 colours; its indices are
    // raised by one when the rows are written.
    quantizer = std::make_unique<TPxQuantizer>(work, palette.data() + 1, static_cast<int32_t>(palette.size()) - 1);
    // Here the picture's colours come first and the spare entry last, so colour k of this map is
    // entry k + 1 in the file.
    params.ColorMap.assign(palette.begin() + 1, palette.end());
    params.ColorMap.push_back(TColorRec{});
    params.ColorMapCount = static_cast<int32_t>(palette.size());
  } else if (depth == 1) {
    palette = {kPxBlack, kPxWhite};
  }

  const uint32_t imageSize = depth <= 8 ? static_cast<uint32_t>(static_cast<int64_t>(w) * h / 8 + colourRow * h) : 0;
  uint8_t bh[40] = {40};
  LePut32(bh + 4, static_cast<uint32_t>(w));
  // The height counts the colour rows and the mask rows together: 64 for an icon 32 pixels high.
  LePut32(bh + 8, static_cast<uint32_t>(2 * h));
  LePut16(bh + 12, 1);
  LePut16(bh + 14, static_cast<uint32_t>(depth));
  LePut32(bh + 20, imageSize);
  // From dots per inch to dots per metre: 96 becomes 3780.
  LePut32(bh + 24, static_cast<uint32_t>(RoundHalfEven(ResolutionToWrite(params.ResolutionX) / 2.54 * 100)));
  LePut32(bh + 28, static_cast<uint32_t>(RoundHalfEven(ResolutionToWrite(params.ResolutionY) / 2.54 * 100)));
  out.insert(out.end(), bh, bh + sizeof bh);
  for (const TColorRec& c : palette) out.insert(out.end(), {c.b, c.g, c.r, 0});

  std::vector<uint8_t> indices(static_cast<size_t>(w));
  std::vector<uint8_t> andBits(andRow * h, 0);
  for (int32_t i = 0; i < h; ++i) {
    // Rows go out bottom up. The mask is indexed by i, not y, so it follows the same order.
    const int32_t y = h - 1 - i;
    const uint8_t* a = alpha ? alpha->RowPointer(y) : nullptr;
    const uint8_t* in = work.RowPointer(y);
    const size_t at = out.size();
    out.resize(at + colourRow, 0);
    // Taken anew for each row, because the resize may have moved the buffer.
    uint8_t* o = &out[at];
    switch (depth) {
      case 1: std::copy_n(in, (static_cast<size_t>(w) + 7) / 8, o); break;
      case 24: std::copy_n(in, static_cast<size_t>(w) * 3, o); break;
      case 32:
        for (int32_t x = 0; x < w; ++x) {
          std::copy_n(in + 3 * x, 3, o + 4 * x);
          o[4 * x + 3] = AlphaAt(a, x);
        }
        break;
      default:
        quantizer->MapRow(in, w, indices.data());
        for (int32_t x = 0; x < w; ++x) {
          // Anything short of full opacity goes to entry 0. Two 4-bit pixels share a byte, the
          // left one high: 3 and 10 make 0x3A.
          const uint8_t index = AlphaAt(a, x) < 255 ? 0 : static_cast<uint8_t>(indices[x] + 1);
          if (depth == 8) o[x] = index;
          else o[x >> 1] |= static_cast<uint8_t>((x & 1) ? index & 15 : index << 4);
        }
        break;
    }
    if (alpha && depth != 24)
      for (int32_t x = 0; x < w; ++x)
        if (a[x] < 255) andBits[andRow * i + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  out.insert(out.end(), andBits.begin(), andBits.end());
}

}  // namespace

// Sizes and offsets are known only after encoding, so a zeroed directory holds the place, the
// images follow, and the directory is written over it at the end. The stream therefore has to
// allow seeking back. An abort or a failed image write leaves the zeros in place.
void WriteIco(TPxStream& s, TPxBitmap& buffer, TIOParams& params, const int32_t* bitCounts, const TIcoSize* sizes,
              int count, TProgressRec& pr) {
  const TPixelFormat fmt = buffer.PixelFormat();
  if (buffer.Width() <= 0 || buffer.Height() <= 0 || (fmt != px24bgr && fmt != px1bit))
    return pr.Fail("There is no 24-bit or 1-bit image to save");
  if (count < 1 || count > 16) return pr.Fail("An icon holds 1 to 16 images; " + std::to_string(count) + " were asked for");
  for (int i = 0; i < count; ++i)
    if (sizes[i].width < 1 || sizes[i].width > 256 || sizes[i].height < 1 || sizes[i].height > 256)
      return pr.Fail("Icon images are 1 to 256 pixels wide and high; " + std::to_string(sizes[i].width) + " x " +
                     std::to_string(sizes[i].height) + " was asked for");
  const int64_t start = s.Position();
  uint8_t header[6] = {0, 0, 1, 0};
  LePut16(header + 4, static_cast<uint32_t>(count));
  std::vector<uint8_t> directory(16 * static_cast<size_t>(count), 0);
  if (!CheckedWrite(pr, s, header, sizeof header) || !CheckedWrite(pr, s, directory.data(), directory.size())) return;

  params.ColorMap.clear();
  params.ColorMapCount = 0;
  // Has to come before the loop: with a bit count of 0, DepthOf then answers 1 for a 1-bit image.
  if (fmt != px24bgr) params.SampleBits = params.SampleCount = 1;
  std::vector<Written> written(static_cast<size_t>(count));
  TRowAccessScope readOnly(buffer, pxRowRead);
  for (int i = 0; i < count; ++i) {
    if (pr.callback) pr.callback(pr.sender, static_cast<int>(i * (100.0 / count)));
    if (pr.Aborted()) return;
    // Every size is made from the full image, not from the previous size, so losses do not add up.
    std::unique_ptr<TPxBitmap> work = ResizeForIcon(buffer, sizes[i].width, sizes[i].height);
    const int depth = DepthOf(bitCounts[i], params);
    // The bitmap of each depth is made from a work image of the matching format.
    if ((depth == 1) != (work->PixelFormat() == px1bit)) work->ConvertPixelFormat(depth == 1 ? px1bit : px24bgr);
    std::vector<uint8_t> image;
    EncodeImage(*work, depth, params, image);
    written[i] = {depth, static_cast<uint32_t>(image.size()), static_cast<uint32_t>(s.Position() - start)};
    if (!CheckedWrite(pr, s, image.data(), image.size())) return;
  }
  const int64_t end = s.Position();
  for (int i = 0; i < count; ++i) {
    uint8_t* e = &directory[16 * static_cast<size_t>(i)];
    const int d = written[i].depth;
    // 256 turns into 0 in a byte, which is how icon files state that size.
    e[0] = static_cast<uint8_t>(sizes[i].width);
    e[1] = static_cast<uint8_t>(sizes[i].height);
    e[2] = d <= 8 ? static_cast<uint8_t>(std::min(1 << d, 255)) : 0;
    LePut16(e + 4, d <= 8 ? 0 : 1);
    LePut16(e + 6, d <= 8 ? 0 : static_cast<uint32_t>(d));
    LePut32(e + 8, written[i].size);
    LePut32(e + 12, written[i].offset);
  }
  s.SetPosition(start + 6);
  CheckedWrite(pr, s, directory.data(), directory.size());
  // Leaves the stream behind the last image, not behind the directory.
  s.SetPosition(end);
}
