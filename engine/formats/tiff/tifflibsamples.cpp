/*
 * Decodes a page's raw samples through libtiff and scales them to a 24-bit picture with an
 * optional 8-bit alpha mask. Describe first settles the layout or gives the reason it cannot be
 * read. The page is then handled in bands, one strip or one row of tiles high: libtiff decodes
 * each block, its samples go into a shared band of 16-bit slots, and once the band is complete its
 * rows are turned into blue, green, red. Failures are reported through the progress record.
 */
#include "formats/tiff/tifflibsamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/decodebudget.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"

namespace {

enum class TColours { Grey, Rgb, Cmyk, Palette };

// Filled by Describe and constant during the decode. Extra samples follow the colour samples, so
// an alpha index always equals channels.
struct TSampleLayout {
  TColours colours = TColours::Grey;
  // Set for grey pages only; the inversion waits until the final conversion to 8 bits.
  bool whiteIsZero = false;
  int channels = 1;        // colour samples
  int alpha = -1;          // the extra sample that is alpha, or -1
  // The colours are stored multiplied by alpha and have to be divided again at the end.
  bool associated = false;
  // These must stay uint16_t: libtiff writes them through untyped variable arguments, so another
  // width would not be caught by the compiler.
  uint16_t bits = 8, spp = 1, format = SAMPLEFORMAT_UINT;
  bool separate = false;
};

// Half-precision float to float.
float HalfToFloat(uint16_t h) {
  const int exponent = (h >> 10) & 31, mantissa = h & 1023;
  // Exponent 0 holds zero and the subnormals, without the implied leading bit. For the rest 1024
  // adds that bit: 0x3C00 has exponent 15 and mantissa 0, so 1024 * 2^-10 = 1.
  float v = exponent == 0    ? std::ldexp(static_cast<float>(mantissa), -24)
            : exponent == 31 ? (mantissa ? NAN : INFINITY)
                             : std::ldexp(static_cast<float>(mantissa | 1024), exponent - 25);
  return (h & 0x8000) ? -v : v;
}

// Sample i of a decoded row: whole bytes in the machine's order (libtiff
// swaps them) for 8, 16, 24, 32 and 64 bits, otherwise packed most
// significant bit first.
uint64_t RawSample(const uint8_t* row, uint64_t i, int bits) {
  switch (bits) {
    case 8: return row[i];
    case 16: { uint16_t v; std::memcpy(&v, row + 2 * i, 2); return v; }
    case 24: {  // libtiff puts 24-bit samples in little-endian order
      const uint8_t* p = row + 3 * i;
      return uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16;
    }
    case 32: { uint32_t v; std::memcpy(&v, row + 4 * i, 4); return v; }
    case 64: { uint64_t v; std::memcpy(&v, row + 8 * i, 8); return v; }
    default: break;
  }
  // Samples may straddle bytes: at 12 bits, sample 1 starts at bit 12, the fifth bit of byte 1,
  // and runs to the end of byte 2.
  const uint64_t bit = i * static_cast<uint64_t>(bits);
  uint64_t v = 0;
  for (int k = 0; k < bits; ++k) {
    const uint64_t b = bit + static_cast<uint64_t>(k);
    v = v << 1 | ((row[b >> 3] >> (7 - (b & 7))) & 1);
  }
  return v;
}

// Maps 0..1 to 0..65535 and clips what lies outside, infinities included; 0.5 gives 32768.
uint16_t FromUnit(double v) {
  if (!(v > 0)) return 0;  // NaN too
  return v >= 1 ? 65535 : static_cast<uint16_t>(std::lround(v * 65535));
}

// One sample scaled to 16 bits: the band keeps that much so that CMYK is
// converted from full-precision inks.
uint16_t To16(uint64_t raw, const TSampleLayout& L) {
  const int bits = L.bits;
  if (L.format == SAMPLEFORMAT_IEEEFP) {
    if (bits == 16) return FromUnit(HalfToFloat(static_cast<uint16_t>(raw)));
    if (bits == 32) {
      float f;
      const uint32_t u = static_cast<uint32_t>(raw);
      std::memcpy(&f, &u, 4);
      return FromUnit(f);
    }
    // Only 64-bit floats get here, since Describe admits no other depth besides 16 and 32.
    double d;
    std::memcpy(&d, &raw, 8);
    return FromUnit(d);
  }
  // Signed samples span their whole range, most negative black: flipping
  // the sign bit turns them into the unsigned value of the same rank.
  if (L.format == SAMPLEFORMAT_INT) raw ^= uint64_t{1} << (bits - 1);
  // At 64 bits the shift and the product below would not fit in a uint64_t, so a double is used.
  if (bits > 32) return FromUnit(static_cast<double>(raw) / std::ldexp(1.0, bits));
  // Rounded scaling that sends the largest raw value to 65535: a 4-bit 5 gives (5 * 65535 + 7) /
  // 15 = 21845.
  const uint64_t max = (uint64_t{1} << bits) - 1;
  return static_cast<uint16_t>((raw * 65535 + max / 2) / max);
}

// Undoes the widening of 8-bit samples exactly: 200 was stored as 51400 and comes back as 200.
uint8_t To8(uint32_t v16) { return static_cast<uint8_t>((v16 * 255 + 32767) / 65535); }

// The layout, or the reason it cannot be read.
std::string Describe(TIFF* tif, TSampleLayout& L) {
  uint16_t photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG, inkset = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &L.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &L.spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &L.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
  L.separate = planar == PLANARCONFIG_SEPARATE;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: L.whiteIsZero = true; [[fallthrough]];
    case PHOTOMETRIC_MINISBLACK: L.colours = TColours::Grey; L.channels = 1; break;
    case PHOTOMETRIC_RGB: L.colours = TColours::Rgb; L.channels = 3; break;
    case PHOTOMETRIC_SEPARATED:
      if (inkset != INKSET_CMYK) return "inks other than CMYK";
      L.colours = TColours::Cmyk;
      L.channels = 4;
      break;
    case PHOTOMETRIC_PALETTE:
      // The sample is an index into a map of 2^bits entries, so this also limits the map to 65536
      // entries.
      if (L.format != SAMPLEFORMAT_UINT || L.bits > 16) return "a palette of this depth";
      L.colours = TColours::Palette;
      L.channels = 1;
      break;
    default: return "this photometric interpretation";
  }
  // Keeps every colour sample index inside the pixel when the row is read.
  if (L.spp < L.channels) return "fewer samples than colours";
  const bool integer = L.format == SAMPLEFORMAT_UINT || L.format == SAMPLEFORMAT_INT;
  // RawSample and To16 rely on these depths: the sign flip and the scaling shift by amounts that
  // come from bits.
  if (!(integer && ((L.bits >= 1 && L.bits <= 32) || L.bits == 64)) &&
      !(L.format == SAMPLEFORMAT_IEEEFP && (L.bits == 16 || L.bits == 32 || L.bits == 64)))
    return "this sample format and depth";
  uint16_t extras = 0;
  uint16_t* kinds = nullptr;
  // Only the first extra sample is considered. An RGB page with 4 samples gets alpha index 3;
  // further extras are skipped over.
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 && L.spp > L.channels &&
      (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
    L.alpha = L.channels;
    L.associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  return {};
}

// The colour map as 8-bit entries: 16-bit entries, or 8-bit ones from
// writers that stored them unscaled (every entry below 256).
bool ReadColorMap(TIFF* tif, int bits, std::vector<TColorRec>& map) {
  // The three arrays belong to libtiff and must not be freed here.
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) return false;
  const size_t n = size_t{1} << bits;
  // One entry of 256 or more proves a 16-bit map. Then 0xFF00 becomes 255 by the shift, while in
  // an unscaled map 200 stays 200.
  bool eightBit = true;
  for (size_t i = 0; i < n && eightBit; ++i) eightBit = r[i] < 256 && g[i] < 256 && b[i] < 256;
  const int shift = eightBit ? 0 : 8;
  map.resize(n);
  for (size_t i = 0; i < n; ++i)
    map[i] = MakeRGB(static_cast<uint8_t>(r[i] >> shift), static_cast<uint8_t>(g[i] >> shift),
                     static_cast<uint8_t>(b[i] >> shift));
  return true;
}

}  // namespace

// Returns the filled mask, or null when there is none. libError is a reference to the text the
// error handler fills during decoding, so it must be read after a failed call, not before. After a
// block fails, the returned mask may be only partly filled and the progress record carries the
// failure.
TPxMask* ReadTiffSamplesWithLibtiff(TIFF* tif, TPxBitmap& buffer, const TPxImageClaim& claim, bool noAlpha,
                                    std::unique_ptr<TPxMask>& mask, TProgressRec& pr, const std::string& refusal,
                                    const std::string& libError) {
  TSampleLayout L;
  if (const std::string why = Describe(tif, L); !why.empty()) {
    pr.Fail(refusal + "; nor are samples scaled for " + why);
    return nullptr;
  }
  std::vector<TColorRec> colorMap;
  if (L.colours == TColours::Palette && !ReadColorMap(tif, L.bits, colorMap)) {
    pr.Fail("TIFF: the palette page has no colour map");
    return nullptr;
  }
  const uint32_t width = static_cast<uint32_t>(claim.width), height = static_cast<uint32_t>(claim.height);
  const bool tiled = TIFFIsTiled(tif) != 0;
  // A strip spans the full width, so with bw equal to width the loop over x0 runs once.
  uint32_t bw = width, bh = height;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &bw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &bh);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bh);
  }
  // An absent rows-per-strip tag defaults to a huge number, meaning one strip for the whole page.
  // The clamp brings it down to the height, which also bounds the band's memory.
  bh = std::clamp<uint32_t>(bh, 1, height);
  // A zero width would keep x0 from ever advancing.
  if (bw == 0) {
    pr.Fail("TIFF: the tile width is 0");
    return nullptr;
  }
  // The band holds, per pixel, the colour samples at 8 bits (a palette's
  // entry as blue, green, red) and then the alpha sample.
  const bool palette = L.colours == TColours::Palette;
  const bool withAlpha = L.alpha >= 0 && !noAlpha;
  // Slots differ from samples for a palette: one index sample becomes three colour slots, so a
  // palette with alpha uses 4 slots for 2 samples.
  const int colourSlots = palette ? 3 : L.channels;
  const int slots = colourSlots + (withAlpha ? 1 : 0);
  const int64_t blockBytes = static_cast<int64_t>(tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif));
  const int64_t rowBytes = static_cast<int64_t>(tiled ? TIFFTileRowSize64(tif) : TIFFScanlineSize64(tif));
  if (blockBytes <= 0 || rowBytes <= 0) {
    pr.Fail("TIFF: the strip size is not valid");
    return nullptr;
  }
  TPxScratch<uint8_t> block;
  TPxScratch<uint16_t> band;
  // The scratch comes first, so the picture's buffer is not allocated when a strip or band is
  // refused.
  if (!block.Allocate(blockBytes, pr, "a decoded strip") ||
      !band.Allocate(PxCheckedBytes(PxCheckedBytes(width, bh), slots), pr, "a band of samples") ||
      !AllocateChecked(buffer, claim, pr))
    return nullptr;
  TPxMask* alpha = nullptr;
  if (withAlpha) {
    // The mask outlives the decode, like the buffer: its charge stays.
    if (!mask) mask = std::make_unique<TPxMask>();
    if (!mask->AllocateForDecode(static_cast<int32_t>(width), static_cast<int32_t>(height), 8, pr, "the alpha mask"))
      return nullptr;
    // Starts opaque, so rows that are never reached do not turn transparent.
    mask->FillMask(255);
    alpha = mask.get();
  }
  // The samples each plane holds: all of them, or one per plane.
  const int samplesWanted = L.channels + (withAlpha ? 1 : 0);
  // With separate planes only the wanted ones are decoded; a contiguous block already holds all
  // samples.
  const uint32_t planes = L.separate ? static_cast<uint32_t>(samplesWanted) : 1;
  // The step between pixels counts every stored sample, including extras that are not used.
  const uint64_t perPixel = L.separate ? 1 : L.spp;
  pr.Begin(static_cast<int32_t>(height));
  for (uint32_t y0 = 0; y0 < height && !pr.Aborted(); y0 += bh) {
    const uint32_t rows = std::min(bh, height - y0);
    for (uint32_t plane = 0; plane < planes; ++plane) {
      const int first = L.separate ? static_cast<int>(plane) : 0;
      const int last = L.separate ? first + 1 : samplesWanted;
      for (uint32_t x0 = 0; x0 < width; x0 += bw) {
        // The plane after the last colour is the alpha plane; the others have the number of their
        // sample.
        const auto p16 = static_cast<uint16_t>(L.separate && plane == static_cast<uint32_t>(L.channels) ? L.alpha : plane);
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, p16), block.data(), blockBytes)
                                   : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, p16), block.data(), blockBytes);
        if (got < 0) {
          pr.Fail("TIFF: " + (libError.empty() ? "libtiff cannot decode the rows from " + std::to_string(y0) : libError));
          return alpha;
        }
        // Tiles on the right edge are padded: at width 100 with tiles of 64, the second tile gives
        // only 36 columns.
        const uint32_t cols = std::min(bw, width - x0);
        for (uint32_t r = 0; r < rows; ++r) {
          const uint8_t* in = block.data() + static_cast<size_t>(r) * static_cast<size_t>(rowBytes);
          // Input rows are rowBytes apart in the block, but output rows span the full page width,
          // so each tile lands at its own x0.
          uint16_t* out = band.data() + (static_cast<size_t>(r) * width + x0) * static_cast<size_t>(slots);
          for (uint32_t x = 0; x < cols; ++x, out += slots) {
            for (int c = first; c < last; ++c) {
              const int sample = c < L.channels ? c : L.alpha;
              // For contiguous RGBA, the alpha of pixel 2 is sample 2 * 4 + 3 = 11 of the row.
              const uint64_t raw = RawSample(in, x * perPixel + (L.separate ? 0 : static_cast<uint64_t>(sample)), L.bits);
              if (c >= L.channels) {
                out[colourSlots] = To16(raw, L);
              } else if (palette) {
                const TColorRec e = raw < colorMap.size() ? colorMap[raw] : TColorRec{};
                out[0] = e.b;
                out[1] = e.g;
                out[2] = e.r;
              } else {
                out[c] = To16(raw, L);
              }
            }
          }
        }
      }
    }
    // Conversion waits until all planes and tiles of the band are in, since a pixel needs all its
    // slots at once.
    for (uint32_t r = 0; r < rows && !pr.Aborted(); ++r) {
      const uint16_t* in = band.data() + static_cast<size_t>(r) * width * static_cast<size_t>(slots);
      uint8_t* out = buffer.RowPointer(static_cast<int32_t>(y0 + r));
      for (uint32_t x = 0; x < width; ++x) {
        const uint16_t* px = in + static_cast<size_t>(x) * slots;
        uint8_t* o = out + 3 * static_cast<size_t>(x);
        switch (L.colours) {
          case TColours::Grey: std::memset(o, L.whiteIsZero ? 255 - To8(px[0]) : To8(px[0]), 3); break;
          // The file stores red first, the buffer blue first.
          case TColours::Rgb: o[0] = To8(px[2]); o[1] = To8(px[1]); o[2] = To8(px[0]); break;
          case TColours::Palette: o[0] = static_cast<uint8_t>(px[0]); o[1] = static_cast<uint8_t>(px[1]); o[2] = static_cast<uint8_t>(px[2]); break;
          case TColours::Cmyk: {
            // Each colour is what its ink and the black leave of the paper.
            const double paper = (65535.0 - px[3]) / 65535.0;
            // Cyan, magenta and yellow reduce red, green and blue, hence the index 2 - c. Full
            // cyan without black gives red 0 and green and blue 255; full black gives 0 for all
            // three.
            for (int c = 0; c < 3; ++c)
              o[2 - c] = static_cast<uint8_t>(std::lround(255 * paper * (65535.0 - px[c]) / 65535.0));
            break;
          }
        }
        if (alpha) {
          const uint8_t a = To8(px[colourSlots]);
          alpha->MaskRow(static_cast<int32_t>(y0 + r))[x] = a;
          if (a != 255) alpha->IsFull = false;
          // Back to straight colours, rounded: 64 at alpha 128 becomes (64 * 255 + 64) / 128 =
          // 128. Alpha 0 cannot be divided by and 255 changes nothing. The cap handles colours
          // larger than their alpha.
          if (L.associated && a != 0 && a != 255)
            for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (o[c] * 255u + a / 2) / a));
        }
      }
      pr.Step();
    }
  }
  buffer.FlushRows();
  // Checked after the flush, and only without an earlier failure, so that the first reason is
  // kept.
  if (!pr.Aborted() && !buffer.StorageError().empty()) pr.Fail(buffer.StorageError());
  return alpha;
}
