// Reading PCX files.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/decodebudget.h"
#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/raster/lebytes.h"
#include "formats/raster/pcxcodec.h"
#include "formats/raster/pcxrle.h"

namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kPaletteBytes = 768;

enum class Layout { Unsupported, Bits1, Indexed, Planes1, Rgb };

// How the planes and bits of a file make pixels: one plane of 1, 2, 4 or 8
// bits of index, two to four planes of one bit each (bit k of the index in
// plane k), or three 8-bit planes of red, green and blue.
Layout LayoutOf(int bits, int planes) {
  // An unsupported mix is not refused here; ReadPcx puts it in the claim, so a call for the
  // parameters alone still gets them.
  if (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) return Layout::Indexed;
  if (bits == 1 && planes >= 2 && planes <= 4) return Layout::Planes1;
  if (bits == 8 && planes == 3) return Layout::Rgb;
  return Layout::Unsupported;
}

std::vector<TColorRec> Palette(const uint8_t* rgb, size_t entries) {
  std::vector<TColorRec> pal(entries);
  for (size_t i = 0; i < entries; ++i) pal[i] = MakeRGB(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  return pal;
}

void NotifyRow(TProgressRec& pr, int32_t row) {
  pr.count = row;
  if (pr.callback) pr.callback(pr.sender, static_cast<int>(row * pr.perStep));
}

}  // namespace

// Works from the header down: parameters and palette first, then the claim that goes to
// AllocateChecked, then one decoded line after another.
void ReadPcx(TPxStream& s, TPxBitmap& buffer, TIOParams& params, bool paramsOnly, TProgressRec& pr, int64_t dataSize) {
  const int64_t start = s.Position();
  const int64_t end = dataSize > 0 ? std::min(start + dataSize, s.Size()) : s.Size();
  uint8_t h[kHeaderSize];
  if (end - start < static_cast<int64_t>(kHeaderSize) || !s.ReadExact(h, sizeof h))
    return pr.Fail("The PCX file is too short to hold a header");
  const int bits = h[3], planes = h[65];
  if (h[0] != 10) return pr.Fail("Not a PCX file (the first byte is not 10)");
  if (bits > 8) return pr.Fail("PCX files of " + std::to_string(bits) + " bits per plane are not supported");
  if (h[2] > 1) return pr.Fail("The PCX encoding " + std::to_string(h[2]) + " is not known");

  // Both edges are inclusive: 0 to 639 is a width of 640. A right edge left of the left one gives
  // 0 or less, which is passed on in the claim.
  const int32_t width = static_cast<int32_t>(LeU16(h + 8)) - LeU16(h + 4) + 1;
  const int32_t height = static_cast<int32_t>(LeU16(h + 10)) - LeU16(h + 6) + 1;
  int32_t resX = LeU16(h + 12), resY = LeU16(h + 14);
  // One missing value discards both, so the two stay a pair.
  if (resX == 0 || resY == 0) resX = resY = DefaultResolution();
  params.SetResolutionX(resX);
  params.SetResolutionY(resY);

  const Layout layout = LayoutOf(bits, planes);
  std::vector<TColorRec> palette = Palette(h + 16, 16);
  if (planes == 1 && bits > 4) {
    if (end - start < static_cast<int64_t>(kHeaderSize + kPaletteBytes))
      return pr.Fail("The PCX file is too short to hold its 256-colour palette");
    uint8_t raw[kPaletteBytes];
    s.SetPosition(end - static_cast<int64_t>(kPaletteBytes));
    if (!s.ReadExact(raw, sizeof raw)) return pr.Fail("The PCX file ends inside its 256-colour palette");
    palette = Palette(raw, 256);
    // Back to the image data: the decoder reads on from the current position.
    s.SetPosition(start + static_cast<int64_t>(kHeaderSize));
  }

  params.SampleBits = bits;
  params.SampleCount = planes;
  params.ImageWidth = width;
  params.ImageHeight = height;
  params.PcxVersion = h[1];
  params.PcxCompressed = h[2] == 1;
  if (layout == Layout::Planes1) {
    // Colours spread over bit planes are an index into the header palette.
    params.SampleBits = planes;
    params.SampleCount = 1;
  }
  const int indexBits = layout == Layout::Planes1 ? planes : bits;
  if (layout == Layout::Rgb) {
    params.ColorMap.clear();
  } else {
    // The table is cut to what the index can reach: 2 bits keep 4 of the 16 header colours. The
    // minimum matters for unsupported layouts, which also pass here: 2 planes of 8 bits ask for
    // 256 entries and have 16.
    params.ColorMap.assign(palette.begin(), palette.begin() + std::min<size_t>(palette.size(), size_t{1} << indexBits));
  }
  params.ColorMapCount = static_cast<int32_t>(params.ColorMap.size());
  if (paramsOnly) return;

  // One plane of 1 bit is black (0) and white (1) whatever the header
  // palette holds: writers leave it empty, stale or inverted, and readers
  // of the format agree on ignoring it.
  const bool bilevel = layout == Layout::Indexed && bits == 1;
  const size_t lineBytes = LeU16(h + 66);
  // The palette at the end is left out, so that a short image is not filled up with palette bytes.
  const int64_t dataEnd = end - (planes == 1 && bits > 4 ? static_cast<int64_t>(kPaletteBytes) : 0);
  const int64_t present = std::max<int64_t>(0, dataEnd - (start + static_cast<int64_t>(kHeaderSize)));

  TPxImageClaim claim;
  claim.format = "PCX";
  claim.width = width;
  claim.height = height;
  claim.pixelFormat = bilevel ? px1bit : px24bgr;
  claim.bytesPresent = present;
  const int64_t scan = static_cast<int64_t>(lineBytes) * planes * std::max(height, 0);
  // A run of up to 63 bytes takes two.
  claim.bytesNeeded = h[2] == 1 ? scan / 63 * 2 : scan;
  // A line too short for its width is refused because the pixel loops would read past the end of
  // its plane. At 1 bit, a width of 10 needs 2 bytes.
  if (layout == Layout::Unsupported)
    claim.unsupported = "PCX files of " + std::to_string(planes) + " planes of " + std::to_string(bits) +
                        " bits are not supported";
  else if (width > 0 && static_cast<int64_t>(lineBytes) * 8 < static_cast<int64_t>(width) * bits)
    claim.unsupported = "The PCX line length " + std::to_string(lineBytes) + " is too short for the width " +
                        std::to_string(width);
  if (!AllocateChecked(buffer, claim, pr)) return;

  TPcxLineDecoder decoder(s, present, h[2] == 1);
  TPxScratch<uint8_t> lines;
  if (!lines.Allocate(static_cast<int64_t>(lineBytes) * planes, pr, "the PCX scan lines")) return;
  // Has 256 entries even for a 16-colour palette, so no index byte reaches outside it.
  std::array<TColorRec, 256> lut{};
  std::copy_n(palette.begin(), std::min<size_t>(256, palette.size()), lut.begin());
  const size_t bitBytes = (static_cast<size_t>(width) + 7) / 8;

  pr.Begin(height);
  bool complete = true;
  for (int32_t y = 0; y < height && complete; ++y) {
    NotifyRow(pr, y);
    if (pr.Aborted()) break;
    // Line stands before && so that it runs for the remaining planes even after one has failed.
    // Those planes are then filled with 0 instead of keeping bytes of the row above.
    for (int k = 0; k < planes; ++k) complete = decoder.Line(&lines[k * lineBytes], lineBytes) && complete;
    uint8_t* out = buffer.RowPointer(y);
    auto* o = reinterpret_cast<TColorRec*>(out);
    const uint8_t* in = lines.data();
    if (bilevel) {
      std::copy_n(in, bitBytes, out);
      // Clears the bits beyond the width: at 10 pixels the second byte keeps its top two (mask
      // 0xC0).
      if (width & 7) out[bitBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
    } else if (layout == Layout::Rgb) {
      const uint8_t *r = in, *g = in + lineBytes, *b = in + 2 * lineBytes;
      for (int32_t x = 0; x < width; ++x) o[x] = TColorRec{b[x], g[x], r[x]};
    } else if (layout == Layout::Planes1) {
      for (int32_t x = 0; x < width; ++x) {
        const int shift = 7 - (x & 7);
        int index = 0;
        // Bits 1, 0, 1 in planes 0 to 2 make index 5.
        for (int k = 0; k < planes; ++k) index |= ((in[k * lineBytes + (x >> 3)] >> shift) & 1) << k;
        o[x] = lut[index];
      }
    } else if (bits == 8) {
      for (int32_t x = 0; x < width; ++x) o[x] = lut[in[x]];
    } else {
      // The leftmost pixel sits in the highest bits. At 2 bits, pixel 1 is shifted right by 4 and
      // masked with 3.
      const int perByte = 8 / bits, mask = (1 << bits) - 1;
      for (int32_t x = 0; x < width; ++x)
        o[x] = lut[(in[x / perByte] >> (8 - bits * (x % perByte + 1))) & mask];
    }
  }
  // Also done after an abort or a cut file, so the rows decoded up to there are flushed before a
  // failure is reported.
  buffer.FlushRows();
  if (!complete) pr.Fail("The PCX file ends before its image is complete");
}
