/*
 * Decoded TIFF samples become bitmap pixels in two stages. A page's photometric value, sample
 * count and bit depth are first reduced to one row kind or a refusal text; each decoded row then
 * goes through a switch on that kind. The layout record links the two. Choosing sets only kind,
 * bits, samples and, for some kinds, invert, so byte order, premultiplication, the 16-bit grey
 * shift and the colour map must be filled in separately before rows are converted. Bilevel rows
 * stay packed; the other kinds give three bytes per pixel, blue first.
 */
#include "formats/tiff/tiffrows.h"

#include <algorithm>
#include <cstring>

#include "processing/colorrow.h"

namespace {

enum Photometric { kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2, kPalette = 3, kCmyk = 5, kLab = 7 };

// Undoes the multiplication by alpha of an associated-alpha pixel.
void Unpremultiply(uint8_t* bgr, uint32_t alpha) {
  // Alpha 0 would divide by zero, and 255 leaves the colour as it is.
  if (alpha == 0 || alpha == 255) return;
  // A stored 100 with alpha 128 becomes 100 * 255 / 128 = 199. The limit catches a colour larger
  // than its alpha: 200 with alpha 100 would give 510.
  for (int c = 0; c < 3; ++c) bgr[c] = static_cast<uint8_t>(std::min<uint32_t>(255, bgr[c] * 255u / alpha));
}

uint32_t Sample16(const uint8_t* p, bool big) { return big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]); }

// Sample i of a row packed at bits per sample, most significant bit first.
uint32_t PackedSample(const uint8_t* row, int64_t i, int bits) {
  // At 3 bits, sample 2 covers bits 6 to 8: the last two of byte 0 and the first of byte 1.
  const int64_t bit = i * bits;
  uint32_t v = 0;
  for (int k = 0; k < bits; ++k) {
    const int64_t b = bit + k;
    v = v << 1 | ((row[b >> 3] >> (7 - (b & 7))) & 1);
  }
  return v;
}

}  // namespace

// An empty answer means the layout was accepted. Branches that do not mention invert leave it as
// it came in, so L should start from its defaults.
std::string ChooseTiffRowLayout(int photometric, int samples, int bits, bool ccitt, TTiffRowLayout& L) {
  L.bits = bits;
  L.samples = samples;
  const bool grey = photometric == kWhiteIsZero || photometric == kBlackIsZero;
  if (photometric == kRgb && (samples == 3 || samples == 4) && bits == 8) {
    L.kind = TTiffRowKind::Rgb8;
  } else if (photometric == kRgb && (samples == 3 || samples == 4) && bits == 16) {
    L.kind = TTiffRowKind::Rgb16;
  } else if (photometric == kRgb && samples == 1 && bits == 16) {
    L.kind = TTiffRowKind::Rgb555;
  } else if (grey && samples == 1 && (bits == 8 || bits == 4)) {
    L.kind = TTiffRowKind::Grey;
    L.invert = photometric == kWhiteIsZero;
  } else if (grey && samples == 1 && bits == 16) {
    L.kind = TTiffRowKind::Grey16;
    L.invert = photometric == kWhiteIsZero;
  } else if (grey && samples == 1 && bits == 1) {
    L.kind = TTiffRowKind::Bilevel;
    // An output bit of 1 is white. Plain WhiteIsZero rows therefore need inverting, while CCITT
    // rows already arrive with 1 for white; for BlackIsZero both answers swap.
    L.invert = (photometric == kWhiteIsZero) != ccitt;
  } else if (photometric == kPalette && samples == 2 && bits == 8) {
    L.kind = TTiffRowKind::PaletteAlpha;
  } else if (photometric == kPalette && samples == 1 && bits >= 1 && bits <= 8) {
    L.kind = TTiffRowKind::Palette;
    // The CCITT decoders hand rows out with 1 for white runs, which code
    // the index 0.
    L.invert = ccitt;
  } else if (photometric == kCmyk && samples == 4 && bits == 8) {
    L.kind = TTiffRowKind::Cmyk8;
  } else if (photometric == kLab && samples == 3 && bits == 8) {
    L.kind = TTiffRowKind::Lab8;
  } else {
    static const char* const kNames[] = {"WhiteIsZero grey", "BlackIsZero grey", "RGB", "palette",
                                         "transparency mask", "CMYK", "YCbCr", "CIELab"};
    // The names are indexed by the photometric value, so their order is fixed; a value outside 0
    // to 7 is shown as a number.
    const std::string name = photometric >= 0 && photometric <= 7 ? kNames[photometric]
                                                                    : "photometric " + std::to_string(photometric);
    return "TIFF: " + std::to_string(bits) + "-bit " + name + " with " + std::to_string(samples) +
           (samples == 1 ? " sample" : " samples") + " per pixel is not supported";
  }
  return {};
}

// Only Bilevel uses bitOffset. The alpha row is written by four-sample RGB and PaletteAlpha; other
// kinds leave it untouched.
void ConvertTiffRow(const TTiffRowLayout& L, const uint8_t* src, int32_t count, uint8_t* dst, int32_t bitOffset,
                    uint8_t* alpha) {
  switch (L.kind) {
    case TTiffRowKind::Bilevel: {
      for (int32_t x = 0; x < count;) {
        const int32_t d = bitOffset + x;
        // Whole bytes need source and destination on byte boundaries together. With bitOffset 0
        // and count 20, two bytes go at once and pixels 16 to 19 singly; with bitOffset 3 all 20
        // go singly.
        if ((d & 7) == 0 && (x & 7) == 0 && x + 8 <= count) {  // whole bytes
          const int32_t n = (count - x) / 8;
          for (int32_t k = 0; k < n; ++k) dst[d / 8 + k] = L.invert ? static_cast<uint8_t>(~src[x / 8 + k]) : src[x / 8 + k];
          x += n * 8;
          continue;
        }
        const bool bit = ((src[x >> 3] >> (7 - (x & 7))) & 1) != L.invert;
        const uint8_t m = static_cast<uint8_t>(0x80 >> (d & 7));
        // Changing one bit at a time keeps neighbouring pixels that share the byte.
        if (bit) dst[d >> 3] |= m; else dst[d >> 3] &= static_cast<uint8_t>(~m);
        ++x;
      }
      break;
    }
    case TTiffRowKind::Grey:
      for (int32_t x = 0; x < count; ++x) {
        // The high four bits are the left pixel. Times 17 spreads 0 to 15 over 0 to 255, so byte
        // 0x3F gives 51 and 255.
        uint32_t v = L.bits == 8 ? src[x] : ((x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4) * 17;
        if (L.invert) v = 255 - v;
        std::memset(dst + 3 * x, static_cast<int>(v), 3);
      }
      break;
    case TTiffRowKind::Grey16:
      for (int32_t x = 0; x < count; ++x) {
        uint32_t v = Sample16(src + 2 * x, L.bigEndian);
        if (L.invert) v = 65535 - v;
        // A shift of 8 keeps the high byte. With a shift of 4, 4095 gives 255 and anything larger
        // is held there.
        std::memset(dst + 3 * x, static_cast<int>(std::min<uint32_t>(255, v >> L.grey16Shift)), 3);
      }
      break;
    case TTiffRowKind::Rgb8:
      for (int32_t x = 0; x < count; ++x) {
        const uint8_t* p = src + static_cast<size_t>(x) * L.samples;
        dst[3 * x] = p[2];
        dst[3 * x + 1] = p[1];
        dst[3 * x + 2] = p[0];
        if (L.samples == 4) {
          if (alpha) alpha[x] = p[3];
          if (L.premultiplied) Unpremultiply(dst + 3 * x, p[3]);
        }
      }
      break;
    case TTiffRowKind::Rgb16:
      for (int32_t x = 0; x < count; ++x) {
        const uint8_t* p = src + static_cast<size_t>(x) * L.samples * 2;
        for (int c = 0; c < 3; ++c) dst[3 * x + 2 - c] = static_cast<uint8_t>(Sample16(p + 2 * c, L.bigEndian) >> 8);
        if (L.samples == 4) {
          // Alpha is cut to 8 bits to match the colours, as Unpremultiply works on a 0 to 255
          // scale.
          const uint32_t a = Sample16(p + 6, L.bigEndian) >> 8;
          if (alpha) alpha[x] = static_cast<uint8_t>(a);
          if (L.premultiplied) Unpremultiply(dst + 3 * x, a);
        }
      }
      break;
    case TTiffRowKind::Rgb555:
      for (int32_t x = 0; x < count; ++x) {
        const uint32_t v = src[2 * x] | src[2 * x + 1] << 8;
        // Blue is in the low five bits and red in bits 10 to 14; the largest value, 31, becomes
        // 248.
        dst[3 * x] = static_cast<uint8_t>((v & 31) * 8);
        dst[3 * x + 1] = static_cast<uint8_t>(((v >> 5) & 31) * 8);
        dst[3 * x + 2] = static_cast<uint8_t>(((v >> 10) & 31) * 8);
      }
      break;
    case TTiffRowKind::Palette:
    case TTiffRowKind::PaletteAlpha: {
      const size_t n = L.colorMap.size();
      for (int32_t x = 0; x < count; ++x) {
        uint32_t index;
        if (L.kind == TTiffRowKind::PaletteAlpha) {
          index = src[2 * x];
          if (alpha) alpha[x] = L.extraIsAlpha ? src[2 * x + 1] : 255;
        } else {
          index = L.bits == 8 ? src[x] : PackedSample(src, x, L.bits);
          if (L.invert) index ^= 1;
        }
        // An index beyond the colour map takes a default colour instead of reading past the
        // vector.
        const TColorRec c = index < n ? L.colorMap[index] : TColorRec{};
        dst[3 * x] = c.b;
        dst[3 * x + 1] = c.g;
        dst[3 * x + 2] = c.r;
      }
      break;
    }
    case TTiffRowKind::Cmyk8: {
      // Ink amounts inverted a stretch at a time, so a wide row needs no
      // row-sized scratch.
      constexpr int32_t kStretch = 256;
      uint8_t inverted[4 * kStretch];
      for (int32_t x = 0; x < count; x += kStretch) {
        // The last stretch may be shorter: 600 pixels go as 256, 256 and 88.
        const int32_t n = std::min(kStretch, count - x);
        for (int32_t i = 0; i < 4 * n; ++i) inverted[i] = static_cast<uint8_t>(255 - src[4 * static_cast<size_t>(x) + i]);
        ConvertColorRowProc()(inverted, csCMYK, dst + 3 * static_cast<size_t>(x), n, csColor);
      }
      break;
    }
    case TTiffRowKind::Lab8:
      ConvertColorRowProc()(src, csLab, dst, count, csColor);
      break;
  }
}
