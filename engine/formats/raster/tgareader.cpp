// Reading Targa files.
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
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/raster/lebytes.h"
#include "formats/raster/tgacodec.h"
#include "formats/raster/tgaextension.h"

namespace {

bool AcceptedType(uint8_t t) { return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11; }
bool AcceptedDepth(uint8_t d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }

// The 18-byte file header, decoded field by field because the 16-bit values are little-endian and
// partly at odd offsets. The caller must supply all 18 bytes.
struct Header {
  uint8_t idLength, mapType, type;
  uint16_t mapFirst, mapLength;
  uint8_t mapEntryBits;
  uint16_t originX, originY, width, height;
  uint8_t depth, descriptor;

  explicit Header(const uint8_t* h)
      : idLength(h[0]), mapType(h[1]), type(h[2]), mapFirst(LeU16(h + 3)), mapLength(LeU16(h + 5)),
        mapEntryBits(h[7]), originX(LeU16(h + 8)), originY(LeU16(h + 10)), width(LeU16(h + 12)),
        height(LeU16(h + 14)), depth(h[16]), descriptor(h[17]) {}
  bool Rle() const { return type >= 9; }
  // The low three bits give the kind with or without run lengths: 3 and 11 are both grey, 1 and 9
  // both colour-mapped.
  bool Grey() const { return (type & 7) == 3; }
  bool ColourMapped() const { return (type & 7) == 1; }
  // 16-bit grey pixels are a grey level and an alpha value.
  bool GreyAlpha() const { return Grey() && depth == 16; }
};

// 5-bit channel to 8 bits, the top bits repeated below so that 31 is 255.
uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// Blue sits in the lowest five bits and the top bit is ignored: 0x7C00 becomes pure red, 255.
TColorRec From555(uint32_t v) { return TColorRec{Widen5(v & 31), Widen5((v >> 5) & 31), Widen5((v >> 10) & 31)}; }

// The palette before any colour map is read: a 3-3-2 colour cube.
std::vector<TColorRec> ColourCube() {
  // The index is rrrgggbb in binary and each level lies inside its step: index 255 gives 252 for
  // all three channels. With 256 entries, a byte index always finds a colour.
  std::vector<TColorRec> pal(256);
  for (int r = 0; r < 8; ++r)
    for (int g = 0; g < 8; ++g)
      for (int b = 0; b < 4; ++b)
        pal[r * 32 + g * 4 + b] = TColorRec{static_cast<uint8_t>(b * 64 + 60), static_cast<uint8_t>(g * 32 + 28),
                                            static_cast<uint8_t>(r * 32 + 28)};
  return pal;
}

// Looks for the extension area through the footer at the end of the data. When anything is missing
// it returns quietly and the record keeps its defaults. It moves the stream, so the caller has to
// seek back afterwards.
void ReadFooter(TPxStream& s, int64_t start, int64_t end, TIOParams& params) {
  if (end - start < static_cast<int64_t>(18 + kTgaFooterSize)) return;
  uint8_t footer[kTgaFooterSize];
  s.SetPosition(end - static_cast<int64_t>(kTgaFooterSize));
  if (!s.ReadExact(footer, sizeof footer)) return;
  const uint32_t offset = TgaExtensionOffset(footer);
  // An offset of 0 (no signature) fails the first test, as does an area that would overlap the
  // header. The sum is made in 64 bits, so a large offset cannot wrap.
  if (offset < 18 || start + offset + static_cast<int64_t>(kTgaExtensionSize) > end) return;
  std::array<uint8_t, kTgaExtensionSize> area;
  s.SetPosition(start + offset);
  if (s.ReadExact(area.data(), area.size())) ParseTgaExtension(area.data(), params);
}

// Hands out the file's pixels row by row, raw or from run-length packets.
// A packet that reaches past a row's end goes on into the next row.
class PixelSource {
 public:
  // pixelBytes may be at most 4, the size of value_.
  PixelSource(TPxStream& s, bool rle, size_t pixelBytes) : s_(s), rle_(rle), bytes_(pixelBytes) {}

  // Fills count pixels; false when the data ends first.
  bool Fill(uint8_t* out, size_t count) {
    if (!rle_) return s_.ReadExact(out, count * bytes_);
    while (count > 0) {
      if (left_ == 0) {
        const int h = s_.ReadByte();
        if (h < 0) return false;
        // The low seven bits hold the count less one: 0x83 repeats one value for 4 pixels, 0x02 is
        // followed by 3 literal pixels.
        left_ = (h & 0x7F) + 1u;
        run_ = (h & 0x80) != 0;
        if (run_ && !s_.ReadExact(value_, bytes_)) return false;
      }
      // With rows of 100 pixels, a packet of 128 gives 100 now and leaves 28 in left_; run_ and
      // value_ stay valid for the next call.
      const size_t n = std::min(count, left_);
      if (run_) {
        if (bytes_ == 1) std::memset(out, value_[0], n);
        else
          for (size_t k = 0; k < n; ++k) std::memcpy(out + k * bytes_, value_, bytes_);
      } else if (!s_.ReadExact(out, n * bytes_)) {
        return false;
      }
      out += n * bytes_;
      count -= n;
      left_ -= n;
    }
    return true;
  }

 private:
  TPxStream& s_;
  bool rle_;
  size_t bytes_;
  size_t left_ = 0;
  bool run_ = false;
  uint8_t value_[4] = {};
};

// Decodes the rows of one image into the buffer (and mask).
class RowDecoder {
 public:
  // Keeps references to the header and palette, so both must outlive the decoder.
  RowDecoder(const Header& h, const std::vector<TColorRec>& palette, bool bits, bool invertBits, TPxMask* mask)
      : h_(h), palette_(palette), bits_(bits), invert_(invertBits), mask_(mask) {
    pixelBytes_ = h.depth <= 8 ? 1 : h.depth / 8;
    packed_ = h.depth < 8;
  }
  // The row scratch, charged to the decode; false (pr failed) when refused.
  bool Allocate(TProgressRec& pr) {
    const int64_t w = h_.width;
    return (!packed_ || file_.Allocate((w * h_.depth + 7) / 8, pr, "a Targa row")) &&
           px_.Allocate(w * static_cast<int64_t>(pixelBytes_), pr, "a Targa row");
  }

  // Decodes the next row of the file into out; y only selects the mask row. The order is fixed:
  // unpack to whole bytes, mirror, then convert, since mirroring works on whole pixels.
  bool Row(PixelSource& src, uint8_t* out, int32_t y) {
    const int32_t w = h_.width;
    const bool reversed = (h_.descriptor & 0x10) != 0;
    if (h_.depth == 24 && !reversed) return src.Fill(out, w);  // the file's bytes are the buffer's
    if (packed_) {
      // Counts bytes here, not pixels: the source has one byte per pixel for these depths, and
      // ReadTga refuses packed images with run lengths.
      if (!src.Fill(file_.data(), file_.size())) return false;
      Unpack();
    } else if (!src.Fill(px_.data(), w)) {
      return false;
    }
    if (reversed) Reverse();
    Convert(out, y);
    return true;
  }

 private:
  // The leftmost pixel is in the highest bits: at 4 bits, 0xA3 gives the indices 10 and 3.
  void Unpack() {
    const int32_t w = h_.width;
    if (h_.depth == 1)
      for (int32_t x = 0; x < w; ++x) px_[x] = (file_[x >> 3] >> (7 - (x & 7))) & 1;
    else
      for (int32_t x = 0; x < w; ++x) px_[x] = (x & 1) ? file_[x >> 1] & 15 : file_[x >> 1] >> 4;
  }

  void Reverse() {
    const size_t n = pixelBytes_;
    // Swaps whole pixels from both ends, so the channel order within a pixel survives; the middle
    // one of an odd width stays put. The width must be at least 1, as b is unsigned.
    for (size_t a = 0, b = (static_cast<size_t>(h_.width) - 1) * n; a < b; a += n, b -= n)
      std::swap_ranges(&px_[a], &px_[a] + n, &px_[b]);
  }

  void Convert(uint8_t* out, int32_t y) {
    const int32_t w = h_.width;
    const uint8_t* p = px_.data();
    uint8_t* alpha = mask_ ? mask_->MaskRow(y) : nullptr;
    auto* o = reinterpret_cast<TColorRec*>(out);
    if (bits_) {
      std::memset(out, 0, (static_cast<size_t>(w) + 7) / 8);
      // A set bit is white in the buffer. With a white-first palette invert_ is true, so index 0
      // sets the bit instead of index 1.
      for (int32_t x = 0; x < w; ++x)
        if ((p[x] & 1) != invert_) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      return;
    }
    switch (pixelBytes_) {
      case 1:
        // Grey images come this way too, through the grey ramp ReadTga puts in the palette.
        for (int32_t x = 0; x < w; ++x) o[x] = palette_[p[x]];
        break;
      case 2:
        if (h_.GreyAlpha()) {
          for (int32_t x = 0; x < w; ++x, p += 2) {
            o[x] = TColorRec{p[0], p[0], p[0]};
            if (alpha) alpha[x] = p[1];
          }
        } else {
          for (int32_t x = 0; x < w; ++x, p += 2) o[x] = From555(LeU16(p));
        }
        break;
      // Only mirrored rows get here; the others were read straight into the buffer.
      case 3: std::memcpy(out, p, static_cast<size_t>(w) * 3); break;
      default:
        for (int32_t x = 0; x < w; ++x, p += 4) {
          o[x] = TColorRec{p[0], p[1], p[2]};
          if (alpha) alpha[x] = p[3];
        }
        break;
    }
  }

  const Header& h_;
  const std::vector<TColorRec>& palette_;
  bool bits_, invert_;
  TPxMask* mask_;
  size_t pixelBytes_ = 1;
  bool packed_ = false;
  TPxScratch<uint8_t> file_;  // a packed 1- or 4-bit row
  TPxScratch<uint8_t> px_;    // a row of pixels, one index per byte below 8 bits
};

// Ended leaves the error message to the caller, whereas Refused means pr has already failed. Done
// also covers a map whose entry size was not understood.
enum class MapRead { Done, Ended, Refused };

// Reads the colour map into the working palette. Every entry takes whole
// bytes (a 15-bit entry is a 2-byte word, as the Targa standard stores it),
// so the map is length x that many bytes.
MapRead ReadColourMap(TPxStream& s, const Header& h, std::vector<TColorRec>& palette, std::string& unsupported,
                      TProgressRec& pr) {
  const size_t entryBits = h.mapEntryBits;
  const size_t step = (entryBits + 7) / 8;
  const int64_t bytes = static_cast<int64_t>(h.mapLength) * static_cast<int64_t>(step);
  TPxScratch<uint8_t> raw;
  if (bytes > 0 && !raw.Allocate(bytes, pr, "the Targa colour map")) return MapRead::Refused;
  if (bytes > 0 && !s.ReadExact(raw.data(), raw.size())) return MapRead::Ended;
  // The map's bytes are consumed by now, so the pixels after it are still found. The entry size
  // matters only when pixels are indices into the map.
  if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) {
    if (h.ColourMapped())
      unsupported = "Targa colour maps of " + std::to_string(entryBits) + "-bit entries are not supported";
    return MapRead::Done;
  }
  // Never fewer than 256 entries, so byte indices stay in range; a map of 10 entries from 250
  // grows it to 260. Entries the map does not cover keep the colour cube.
  palette.resize(std::max<size_t>(256, static_cast<size_t>(h.mapFirst) + h.mapLength));
  for (size_t i = 0; i < h.mapLength; ++i) {
    const uint8_t* e = &raw[i * step];
    palette[h.mapFirst + i] = step == 2 ? From555(LeU16(e)) : TColorRec{e[0], e[1], e[2]};
  }
  return MapRead::Done;
}

void NotifyRow(TProgressRec& pr, int32_t done) {
  pr.count = done;
  if (pr.callback) pr.callback(pr.sender, static_cast<int>(done * pr.perStep));
}

}  // namespace

// Targa has no signature at its start, so this judges by the plausibility of the type, depth and
// map type bytes.
bool IsTga(TPxStream& s) {
  uint8_t h[18];
  if (!s.ReadExact(h, sizeof h)) return false;
  if (h[0] == 'P' && h[1] >= '2' && h[1] <= '6' && (h[2] == ' ' || h[2] == '#' || h[2] == '\n')) return false;
  return AcceptedType(h[2]) && AcceptedDepth(h[16]) && h[1] <= 1;
}

void ReadTga(TPxStream& s, TPxBitmap& buffer, TIOParams& params, bool noMask, std::unique_ptr<TPxMask>& mask,
             bool paramsOnly, TProgressRec& pr, int64_t dataSize) {
  const int64_t start = s.Position();
  // A dataSize reaching past the stream is cut to the stream's end.
  const int64_t end = dataSize > 0 ? std::min(start + dataSize, s.Size()) : s.Size();
  // Defaults go in before ReadFooter, which overwrites only what it finds; setting them later
  // would wipe the values read.
  params.TgaAuthor.clear();
  params.TgaComments.clear();
  params.TgaDateTime = TodayInDays();
  params.TgaKeyColor = MakeRGB(0, 0, 0);
  params.TgaAspectRatio = 1.0;
  params.TgaGamma = 2.2;
  ReadFooter(s, start, end, params);

  s.SetPosition(start);
  uint8_t raw[18];
  if (!s.ReadExact(raw, sizeof raw)) return pr.Fail("The Targa file is too short to hold a header");
  const Header h(raw);
  if (!AcceptedType(h.type) || !AcceptedDepth(h.depth))
    return pr.Fail("Targa images of type " + std::to_string(h.type) + " with " + std::to_string(h.depth) +
                   " bits per pixel are not supported");
  params.TgaOriginX = h.originX;
  params.TgaOriginY = h.originY;
  std::string id(h.idLength, '\0');
  if (!s.ReadExact(id.data(), id.size())) return pr.Fail("The Targa file ends inside its identification field");
  // The text ends at the first zero byte, or fills the whole field when there is none.
  params.TgaImageId = id.substr(0, id.find('\0'));

  std::vector<TColorRec> palette = ColourCube();
  std::string unsupported;
  // The map lies before the pixels, so it is read for true-colour images as well.
  if (h.mapType == 1) {
    const MapRead read = ReadColourMap(s, h, palette, unsupported, pr);
    if (read == MapRead::Refused) return;
    if (read == MapRead::Ended) return pr.Fail("The Targa file ends inside its colour map");
    params.ColorMap.assign(palette.begin(), palette.begin() + std::min<size_t>(h.mapLength, palette.size()));
    params.ColorMapCount = static_cast<int32_t>(params.ColorMap.size());
    params.TgaGrayscale = false;
  } else if (h.depth == 8) {
    // Without a map, an 8-bit index is its own grey level, whatever the type says.
    for (int i = 0; i < 256; ++i) palette[i] = TColorRec{uint8_t(i), uint8_t(i), uint8_t(i)};
    params.TgaGrayscale = true;
  } else if (h.depth == 1) {
    // Without a map, 0 is black and 1 is white, which lets the image load as px1bit below.
    palette[0] = kPxBlack;
    palette[1] = kPxWhite;
  }
  params.TgaCompressed = h.Rle();
  params.ImageWidth = h.width;
  params.ImageHeight = h.height;
  params.SetResolutionX(DefaultResolution());
  params.SetResolutionY(DefaultResolution());
  switch (h.depth) {
    case 1: params.SampleBits = 1; params.SampleCount = 1; break;
    case 4: params.SampleBits = 4; params.SampleCount = 1; break;
    case 8: params.SampleBits = 8; params.SampleCount = 1; break;
    case 16:
      // 16-bit colour is recorded as three 5-bit samples, grey with alpha as a single 8-bit one.
      params.SampleBits = h.GreyAlpha() ? 8 : 5;
      params.SampleCount = h.GreyAlpha() ? 1 : 3;
      if (h.GreyAlpha()) params.TgaGrayscale = true;
      break;
    case 24: params.SampleBits = 8; params.SampleCount = 3; break;
    default: params.SampleBits = 8; params.SampleCount = 4; break;
  }
  if (paramsOnly) return;

  const bool blackWhite = palette[0] == kPxBlack && palette[1] == kPxWhite;
  const bool whiteBlack = palette[0] == kPxWhite && palette[1] == kPxBlack;
  // A 1-bit image with any other two colours is expanded to 24 bits to keep them.
  const bool bits = h.depth == 1 && (blackWhite || whiteBlack);
  const int64_t pixels = static_cast<int64_t>(h.width) * h.height;
  const int64_t pixelBytes = h.depth <= 8 ? 1 : h.depth / 8;
  TPxImageClaim claim;
  claim.format = "Targa";
  claim.width = h.width;
  claim.height = h.height;
  claim.pixelFormat = bits ? px1bit : px24bgr;
  // Counted from here, after the header, identification and colour map, so only pixel data is
  // compared with the need.
  claim.bytesPresent = std::max<int64_t>(0, end - s.Position());
  // A packet gives at most 128 pixels for a header byte and one pixel value.
  claim.bytesNeeded = h.Rle() ? pixels / 128 * (1 + pixelBytes)
                              : (static_cast<int64_t>(h.width) * h.depth + 7) / 8 * h.height;
  claim.unsupported = unsupported;
  if (h.Rle() && h.depth < 8) claim.unsupported = "Run-length encoded Targa images of fewer than 8 bits are not supported";
  if (!AllocateChecked(buffer, claim, pr)) return;

  // Bit 3 of the descriptor belongs to its alpha bit count; without it the fourth byte is ignored
  // and no mask is made.
  const bool withAlpha = (h.depth == 32 || h.GreyAlpha()) && (h.descriptor & 0x08);
  if (withAlpha && !noMask) {
    mask = std::make_unique<TPxMask>();
    if (!mask->AllocateForDecode(h.width, h.height, 8, pr)) return mask.reset();
    // Rows not reached after an abort stay opaque.
    mask->FillMask(255);
    mask->IsFull = false;
  }
  // Without this flag the file starts with the bottom row: for height 3 the rows go to 2, 1, 0.
  const bool topDown = (h.descriptor & 0x20) != 0;
  // One source serves all rows, as it carries unfinished packets between them. It reads from the
  // current position, so the stream must already stand on the first pixel.
  PixelSource source(s, h.Rle(), static_cast<size_t>(pixelBytes));
  RowDecoder decoder(h, palette, bits, whiteBlack, withAlpha && !noMask ? mask.get() : nullptr);
  if (!decoder.Allocate(pr)) return;
  pr.Begin(h.height);
  for (int32_t i = 0; i < h.height; ++i) {
    // Leaves the loop rather than the function, so that the rows already decoded are still
    // flushed.
    if (pr.Aborted()) break;
    const int32_t y = topDown ? i : h.height - 1 - i;
    if (!decoder.Row(source, buffer.RowPointer(y), y)) {
      // Clears the partly filled row; rows decoded before it stay in the buffer although the read
      // fails.
      std::memset(buffer.RowPointer(y), 0, static_cast<size_t>(buffer.RowLength()));
      buffer.FlushRows();
      return pr.Fail("The Targa file ends before its image is complete");
    }
    NotifyRow(pr, i + 1);
  }
  buffer.FlushRows();
}
