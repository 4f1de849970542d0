/*
 * Reads and writes BMP images, with Windows and OS/2 headers, between a stream and a 24-bit or
 * 1-bit buffer. Reading parses the headers and palette into the parameters, picks a Kind from
 * depth and compression, has the buffer allocated against the bytes present, and then either
 * decodes run-length data or converts row by row. Writing sends out blank headers, then palette
 * and rows, and finally returns to fill in the sizes, so the output stream must be seekable.
 * Offsets count from the stream position at entry, which lets a BMP sit inside a larger stream.
 * Errors, warnings and cancellation all travel through the progress record.
 */
#include "formats/raster/bmpcodec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/decodebudget.h"
#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "core/writeresolution.h"
#include "formats/raster/bmprle.h"
#include "processing/bilevel.h"
#include "processing/quantizer.h"
#include "processing/rowhelpers.h"

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Keeps the low 16 bits and drops the rest, which Put32 relies on when it passes its whole value
// for the lower half.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Compression values of the info header.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

constexpr const char* kTruncatedMessage = "The BMP file ends before its image is complete; the rows read are kept";

// Pixels an RLE image may leave to skips (black) beyond what its runs cover.
constexpr int64_t kRleSkipAllowance = int64_t{1} << 24;
constexpr int32_t kMaxWidth = 1 << 24;

void NotifyRow(TProgressRec& pr, int32_t i) {
  pr.count = i;
  if (pr.callback) pr.callback(pr.sender, static_cast<int>(i * pr.perStep));
}

// One colour channel of a bit-field mask: its position and width (the
// first run of set bits from the lowest one), scaled to 0..255. Narrow
// channels repeat their bits downwards (5-bit 31 becomes 255, not 248), so
// that full intensity stays full; wide ones keep their top 8 bits.
struct Channel {
  int shift = 0;
  int bits = 0;
  uint32_t max = 0;  // (1 << bits) - 1
  std::array<uint8_t, 256> widened{};

  void From(uint32_t mask) {
    // A zero mask means the channel is absent: bits stays 0 and Of answers 0. The return is also
    // needed because the loop below would never find a set bit.
    if (mask == 0) return;
    while (!(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    while ((mask & 1) && bits < 32) {
      mask >>= 1;
      ++bits;
    }
    // A full 32-bit mask is handled apart because shifting a 32-bit value by 32 is undefined.
    max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    // The table has 256 entries, enough for channels of up to 8 bits. Wider ones are reduced by a
    // shift in Of instead.
    if (bits > 8) return;
    for (uint32_t x = 0; x <= max; ++x) {
      uint32_t out = 0;
      // Copies of x are laid down from the top bit until the byte is full. For 5 bits, pos runs 3,
      // -2: x = 16 gives 128 | 4 = 132, and x = 31 gives 248 | 7 = 255.
      for (int pos = 8 - bits;; pos -= bits) {
        out |= pos >= 0 ? x << pos : x >> -pos;
        if (pos <= 0) break;
      }
      widened[x] = static_cast<uint8_t>(out);
    }
  }
  uint8_t Of(uint32_t v) const {
    if (bits == 0) return 0;
    uint32_t x = (v >> shift) & max;
    // A 10-bit channel drops its two lowest bits, so 1023 becomes 255.
    return bits <= 8 ? widened[x] : static_cast<uint8_t>(x >> (bits - 8));
  }
};

// The file's header in one common form, whichever layout it came from. The height is stored
// without its sign, which moves into topDown.
struct Header {
  uint32_t headerSize = 0;
  int32_t width = 0, height = 0;
  bool topDown = false;
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  uint32_t masks[3] = {0, 0, 0};
  bool osTwo = false;  // OS/2 header (1.x or 2.x): compression 3 and 4 mean Huffman and RLE24
};

// How the pixel data is to be handled. Bits1 and Copy24 rows already have the buffer's layout and
// are read straight into it; the Pal kinds, Bgrx32 and Masked go through RowConverter, and the two
// Rle kinds through the run-length decoders.
enum class Kind { Unsupported, Bits1, Pal1, Pal4, Pal8, Rle4, Rle8, Copy24, Bgrx32, Masked };

Kind KindOf(const Header& h, bool blackWhite) {
  const uint32_t c = h.compression;
  // An OS/2 header with compression 3 must not be taken for bit fields, so it falls through to
  // Unsupported.
  const bool fields = c == kBiBitfields && !h.osTwo;
  switch (h.bits) {
    case 1: return c == kBiRgb ? (blackWhite ? Kind::Bits1 : Kind::Pal1) : Kind::Unsupported;
    case 4: return c == kBiRgb ? Kind::Pal4 : c == kBiRle4 ? Kind::Rle4 : Kind::Unsupported;
    case 8: return c == kBiRgb ? Kind::Pal8 : c == kBiRle8 ? Kind::Rle8 : Kind::Unsupported;
    case 16: return c == kBiRgb || fields ? Kind::Masked : Kind::Unsupported;
    case 24:
      if (c == kBiRgb) return Kind::Copy24;
      return fields ? Kind::Masked : Kind::Unsupported;
    case 32:
      if (c == kBiRgb) return Kind::Bgrx32;
      if (!fields) return Kind::Unsupported;
      // Masks that describe plain blue, green, red byte order take the simpler byte copy; other
      // masks need the per-channel extraction.
      return h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 && h.masks[2] == 0xFF ? Kind::Bgrx32 : Kind::Masked;
    default: return Kind::Unsupported;
  }
}

// Converts one file row of a palette or bit-field kind into px24bgr.
class RowConverter {
 public:
  RowConverter(const Header& h, Kind kind, const std::array<TColorRec, 256>& lut) : kind_(kind), lut_(lut) {
    bytesPerPixel_ = h.bits / 8;
    uint32_t m[3] = {h.masks[0], h.masks[1], h.masks[2]};
    // Uncompressed 16-bit pixels carry no masks in the file and are read as five bits per channel,
    // with red highest: 0x7C00 gives shift 10 and width 5.
    if (h.compression == kBiRgb && h.bits == 16) {
      m[0] = 0x7C00;
      m[1] = 0x03E0;
      m[2] = 0x001F;
    }
    r_.From(m[0]);
    g_.From(m[1]);
    b_.From(m[2]);
  }

  void Convert(const uint8_t* in, uint8_t* out, int32_t width) const {
    // The output row is addressed as blue, green, red records, so it must have room for width of
    // them.
    auto* o = reinterpret_cast<TColorRec*>(out);
    switch (kind_) {
      case Kind::Pal1:
        // The leftmost pixel is in the highest bit: x = 0 shifts by 7, x = 7 by 0, and x = 8
        // starts the next byte.
        for (int32_t x = 0; x < width; ++x) o[x] = lut_[(in[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case Kind::Pal4:
        // Two pixels share a byte, the even one in the upper half. A byte of 0x3A gives palette
        // entries 3 and 10.
        for (int32_t x = 0; x < width; ++x) o[x] = lut_[(x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4];
        break;
      case Kind::Pal8:
        for (int32_t x = 0; x < width; ++x) o[x] = lut_[in[x]];
        break;
      case Kind::Bgrx32:
        for (int32_t x = 0; x < width; ++x, in += 4) o[x] = TColorRec{in[0], in[1], in[2]};
        break;
      case Kind::Masked:
        if (bytesPerPixel_ == 2) {
          for (int32_t x = 0; x < width; ++x, in += 2) {
            const uint32_t v = U16(in);
            o[x] = TColorRec{b_.Of(v), g_.Of(v), r_.Of(v)};
          }
        } else {
          for (int32_t x = 0; x < width; ++x, in += bytesPerPixel_) {
            // The fourth byte is touched only for 32-bit pixels; with 24-bit ones it belongs to
            // the next pixel or lies past the row.
            uint32_t v = in[0] | (in[1] << 8) | (in[2] << 16);
            if (bytesPerPixel_ == 4) v |= static_cast<uint32_t>(in[3]) << 24;
            o[x] = TColorRec{b_.Of(v), g_.Of(v), r_.Of(v)};
          }
        }
        break;
      default: break;
    }
  }

 private:
  Kind kind_;
  // Held by reference, so the table must outlive the converter.
  const std::array<TColorRec, 256>& lut_;
  int bytesPerPixel_ = 0;
  Channel r_, g_, b_;
};

int ResolutionFromPpm(int32_t pixelsPerMetre) {
  // 3780 pixels per metre is 37.8 per centimetre, times 2.54 gives 96.012, which rounds to 96. A
  // field that rounds to 0 counts as not recorded and takes the default.
  int dpi = static_cast<int>(std::nearbyint(pixelsPerMetre / 100.0 * 2.54));
  return dpi == 0 ? DefaultResolution() : dpi;
}

bool IsBlackWhite(const TIOParams& p, bool& whiteFirst) {
  if (p.ColorMapCount != 2 || p.ColorMap.size() < 2) return false;
  const TColorRec black{0, 0, 0}, white{255, 255, 255};
  // whiteFirst tells the reader that a 0 bit means white in the file, the reverse of the 1-bit
  // buffer, so the bits must be inverted. It is left untouched by the early return above, so the
  // caller has to initialise it.
  whiteFirst = p.ColorMap[0] == white && p.ColorMap[1] == black;
  return whiteFirst || (p.ColorMap[0] == black && p.ColorMap[1] == white);
}

void BlackRows(TPxBitmap& buffer, int32_t fromFileRow, const Header& h) {
  for (int32_t i = fromFileRow; i < h.height; ++i) {
    // Rows are counted in file order here. With 10 bottom-up rows of which 7 were read, file rows
    // 7 to 9 are buffer rows 2, 1 and 0.
    int32_t y = h.topDown ? i : h.height - 1 - i;
    std::memset(buffer.RowPointer(y), 0, static_cast<size_t>(buffer.RowLength()));
  }
}

// Reads the uncompressed rows. Answers false when the data ended early.
bool ReadRows(TPxStream& s, TPxBitmap& buffer, const Header& h, Kind kind, const std::array<TColorRec, 256>& lut,
              bool invert, TProgressRec& pr) {
  const int32_t w = h.width;
  const size_t fileRowBytes = static_cast<size_t>(PxRowBytes(w, h.bits));  // checked by the caller
  const bool direct = kind == Kind::Copy24 || kind == Kind::Bits1;
  TPxScratch<uint8_t> in;
  // A failed allocation is not an early end of data, so it answers true and the caller adds no
  // truncation warning.
  if (!direct && !in.Allocate(static_cast<int64_t>(fileRowBytes), pr, "a BMP row")) return true;
  RowConverter conv(h, kind, lut);
  bool complete = true;
  int32_t i = 0;
  for (; i < h.height; ++i) {
    NotifyRow(pr, i);
    if (pr.Aborted()) break;
    uint8_t* out = buffer.RowPointer(h.topDown ? i : h.height - 1 - i);
    if (direct) {
      // Leaves the loop before i advances, so a row that was only partly read is blackened below
      // together with the ones after it.
      if (s.Read(out, fileRowBytes) != fileRowBytes) { complete = false; break; }
      if (invert)
        for (size_t k = 0; k < fileRowBytes; ++k) out[k] = static_cast<uint8_t>(~out[k]);
    } else {
      if (s.Read(in.data(), fileRowBytes) != fileRowBytes) { complete = false; break; }
      conv.Convert(in.data(), out, w);
    }
  }
  // Rows not read (early end or cancel) are black, the rest stays.
  BlackRows(buffer, i, h);
  buffer.FlushRows();
  return complete;
}

}  // namespace

void ReadBmp(TPxStream& s, TPxBitmap& buffer, int64_t dataSize, bool noFileHeader, bool paramsOnly,
             TProgressRec& pr, TIOParams& params) {
  const int64_t start = s.Position();
  const int64_t streamEnd = s.Size();
  int64_t pixelOffset = 0;
  if (noFileHeader) {
    if (dataSize <= 0) dataSize = streamEnd - start;
  } else {
    uint8_t fh[14];
    if (!s.ReadExact(fh, sizeof fh)) return pr.Fail("The BMP file is too short to hold a file header");
    // A size given by the caller wins over the one in the file header. It matters later only for
    // the length of run-length data.
    if (dataSize <= 0 && U32(fh + 2) > 0) dataSize = U32(fh + 2);
    if (fh[0] != 'B' || fh[1] != 'M') return pr.Fail("Not a BMP file (the \"BM\" signature is missing)");
    pixelOffset = U32(fh + 10);
  }

  uint8_t sizeField[4];
  if (!s.ReadExact(sizeField, 4)) return pr.Fail("The BMP file ends inside its header");
  // The size field is only peeked at: it decides which header layout to read, and each layout is
  // then read from its own first byte.
  s.Seek(-4, soCurrent);
  params.ColorMap.clear();
  params.ColorMapCount = 0;

  Header h;
  h.headerSize = U32(sizeField);
  uint32_t paletteEntries = 0, paletteEntryBytes = 4;
  if (h.headerSize == 12) {
    uint8_t ch[12];
    if (!s.ReadExact(ch, sizeof ch)) return pr.Fail("The BMP file ends inside its header");
    params.BmpVersion = 2;
    h.osTwo = true;
    // This layout has unsigned 16-bit dimensions and no sign to mark top-down rows, so its rows
    // are bottom-up. Its palette entries are three bytes, without the padding byte of the later
    // headers.
    h.width = U16(ch + 4);
    h.height = U16(ch + 6);
    h.bits = U16(ch + 10);
    params.SetResolutionX(DefaultResolution());
    params.SetResolutionY(DefaultResolution());
    if (h.bits <= 8) paletteEntries = 1u << h.bits;
    paletteEntryBytes = 3;
  } else {
    // Sixteen bytes is the least that still reaches the bit depth at offset 14. Shorter OS/2
    // headers are accepted because ih starts zeroed, so a field beyond the header's end reads as
    // 0.
    if (h.headerSize < 16 || static_cast<int64_t>(h.headerSize) > streamEnd - s.Position())
      return pr.Fail("The BMP header size " + std::to_string(h.headerSize) + " is not valid");
    const int64_t headerStart = s.Position();
    uint8_t ih[64] = {};
    if (!s.ReadExact(ih, std::min<uint32_t>(64, h.headerSize))) return pr.Fail("The BMP file ends inside its header");
    // Only the first 64 bytes are interpreted. The rest of a longer header is skipped so that the
    // palette is read from the right place.
    if (h.headerSize > 64) s.SetPosition(headerStart + h.headerSize);
    params.BmpVersion = h.headerSize == 64 ? 3 : h.headerSize == 40 ? 1 : 0;
    // Windows headers are 40, 52, 56, 108 or 124 bytes; the others are OS/2 2.x.
    h.osTwo = h.headerSize < 40 || h.headerSize == 64;
    h.width = static_cast<int32_t>(U32(ih + 4));
    int32_t height = static_cast<int32_t>(U32(ih + 8));
    // Negating this value would overflow, so it is refused before the sign is removed.
    if (height == INT32_MIN) return pr.Fail("The BMP height is not valid");
    h.topDown = height < 0;
    h.height = height < 0 ? -height : height;
    h.bits = U16(ih + 14);
    h.compression = U32(ih + 16);
    h.imageSize = U32(ih + 20);
    params.SetResolutionX(ResolutionFromPpm(static_cast<int32_t>(U32(ih + 24))));
    params.SetResolutionY(ResolutionFromPpm(static_cast<int32_t>(U32(ih + 28))));
    uint32_t used = U32(ih + 32);
    // A count over 256 is ignored; at 8 bits or less the full palette for the depth is then
    // assumed. A smaller count is believed, so an 8-bit file with 16 colours reads 16 entries.
    if (used > 256) used = 0;
    if (used == 0 && h.bits <= 8) used = 1u << h.bits;
    paletteEntries = used;
    // Bit-field masks sit inside the longer Windows headers, or follow the
    // 40-byte one (before the palette).
    if (h.compression == kBiBitfields && !h.osTwo) {
      if (h.headerSize >= 52) {
        for (int k = 0; k < 3; ++k) h.masks[k] = U32(ih + 40 + 4 * k);
      } else {
        uint8_t m[12];
        if (!s.ReadExact(m, sizeof m)) return pr.Fail("The BMP file ends inside its colour masks");
        for (int k = 0; k < 3; ++k) h.masks[k] = U32(m + 4 * k);
      }
    }
  }
  if (h.width < 0 || h.width > kMaxWidth)
    return pr.Fail("The BMP width " + std::to_string(h.width) + " is not supported");

  if (paletteEntries > 0) {
    std::vector<uint8_t> raw(static_cast<size_t>(paletteEntries) * paletteEntryBytes);
    if (!s.ReadExact(raw.data(), raw.size())) return pr.Fail("The BMP file ends inside its palette");
    params.ColorMap.resize(paletteEntries);
    for (uint32_t k = 0; k < paletteEntries; ++k) {
      const uint8_t* e = raw.data() + static_cast<size_t>(k) * paletteEntryBytes;
      params.ColorMap[k] = TColorRec{e[0], e[1], e[2]};
    }
    params.ColorMapCount = static_cast<int32_t>(paletteEntries);
  }

  if (h.compression == kBiRgb || h.compression == kBiBitfields) params.BmpCompressed = false;
  if (h.compression == kBiRle8 || h.compression == kBiRle4) params.BmpCompressed = true;
  switch (h.bits) {
    case 1: params.SampleBits = 1; params.SampleCount = 1; break;
    case 4: params.SampleBits = 4; params.SampleCount = 1; break;
    case 8: params.SampleBits = 8; params.SampleCount = 1; break;
    case 16: params.SampleBits = 5; params.SampleCount = 3; break;
    case 24:
    case 32: params.SampleBits = 8; params.SampleCount = 3; break;
    default: break;
  }
  params.ImageWidth = h.width;
  params.ImageHeight = h.height;

  // The recorded offset overrides the position reached by parsing. Where it is zero or there is no
  // file header, the pixels are taken to follow the palette directly.
  if (pixelOffset > 0) s.SetPosition(start + pixelOffset);
  // The parameters are complete at this point, so a caller that wants only those leaves with the
  // buffer untouched. An image with no width or height ends here too, without an error.
  if (paramsOnly || h.width == 0 || h.height == 0) return;

  const int64_t pos = s.Position();
  const int64_t available = std::max<int64_t>(0, streamEnd - pos);
  bool whiteFirst = false;
  const bool blackWhite = h.bits == 1 && IsBlackWhite(params, whiteFirst);
  const Kind kind = KindOf(h, blackWhite);
  const bool rle = kind == Kind::Rle4 || kind == Kind::Rle8;

  TPxImageClaim claim;
  claim.format = "BMP";
  claim.width = h.width;
  claim.height = h.height;
  claim.pixelFormat = kind == Kind::Bits1 ? px1bit : px24bgr;
  claim.bytesPresent = available;
  if (rle) {
    // Runs give at most 255 pixels per 2 bytes; skips (deltas, row ends)
    // leave areas black for free, which the allowance covers.
    const int64_t pixels = static_cast<int64_t>(h.width) * h.height;
    // 255 pixels per 2 bytes is just under 128 per byte, so this is a lower bound. An 8192 x 8192
    // image has 67,108,864 pixels; less the allowance that leaves 50,331,648, or 393,216 bytes.
    claim.bytesNeeded = std::max<int64_t>(0, (pixels - kRleSkipAllowance) / 128);
  } else {
    claim.bytesNeeded = PxPlaneBytes(PxRowBytes(h.width, h.bits), h.height);
  }
  if (kind == Kind::Unsupported)
    claim.unsupported = "BMP files of " + std::to_string(h.bits) + " bits per pixel with compression " +
                        std::to_string(h.compression) + " are not supported";
  else if (claim.bytesNeeded < 0)
    claim.unsupported = "The BMP image size " + std::to_string(h.width) + " x " + std::to_string(h.height) + " at " +
                        std::to_string(h.bits) + " bits per pixel is not valid";
  if (!AllocateChecked(buffer, claim, pr)) return;
  pr.Begin(h.height);

  std::array<TColorRec, 256> lut{};  // indices beyond the palette are black
  std::copy_n(params.ColorMap.begin(), std::min<size_t>(256, params.ColorMap.size()), lut.begin());

  if (rle) {
    // The compressed block: what the caller's data size or the header's
    // image size leaves, never more than the stream holds.
    int64_t length = dataSize >= 1 ? start + dataSize - pos : h.imageSize;
    if (length <= 0 || length > available) length = available;
    TPxScratch<uint8_t> data;
    if (!data.Allocate(length, pr, "the BMP run-length data")) return;
    // The decoder is given the count really read, so a short read is treated as data that ends
    // early.
    const size_t got = s.Read(data.data(), data.size());
    NotifyRow(pr, 0);
    auto decode = kind == Kind::Rle8 ? DecodeBmpRle8 : DecodeBmpRle4;
    // Damaged run-length data keeps what it decoded, like the other
    // readers do: the picture is usable, the warning says it is not whole.
    switch (decode(data.data(), got, buffer, lut.data(), h.topDown, pr)) {
      case TBmpRleEnd::DataEnded: return pr.Warn(kTruncatedMessage);
      case TBmpRleEnd::LeftImage:
        return pr.Warn("The BMP run-length data points outside the image; decoding stopped there");
      default: return;
    }
  }

  // The warning is withheld when the job was aborted, as incomplete rows are then no news about
  // the file.
  if (!ReadRows(s, buffer, h, kind, lut, kind == Kind::Bits1 && whiteFirst, pr) && !pr.Aborted())
    pr.Warn(kTruncatedMessage);
}

// ---- writing ----

namespace {

constexpr int64_t kMaxBmpFileSize = 0xFFFFFFFF;
constexpr const char* kTooLargeMessage = "The image is too large for a BMP file: it would pass 4 GiB, more than the header can record";

// The choices made once in WriteBmp and shared by the writing helpers. dataStart is the exception:
// it is known only after the palette is out, and the final header needs it.
struct WriteLayout {
  int64_t start = 0;
  bool core = false;       // OS/2 1.x 12-byte header
  uint32_t headerSize = 40;
  int depth = 24;
  bool rle = false;
  int64_t dataStart = 0;
};

void WritePalette(TProgressRec& pr, TPxStream& s, const WriteLayout& L, const std::vector<TColorRec>& pal) {
  std::vector<uint8_t> raw;
  raw.reserve(pal.size() * 4);
  for (const TColorRec& c : pal) {
    // Entries go out blue first. The 12-byte header's palette stops at three bytes, while the
    // others need a zero fourth byte to keep the entries aligned for readers.
    raw.insert(raw.end(), {c.b, c.g, c.r});
    if (!L.core) raw.push_back(0);
  }
  CheckedWrite(pr, s, raw.data(), raw.size());
}

// Fills the fixed headers; sizes and depth are completed at the end.
void WriteHeaders(TProgressRec& pr, TPxStream& s, const WriteLayout& L, int32_t w, int32_t h, const TIOParams& p,
                  int64_t fileSize, int64_t dataOffset, int depth, int64_t imageSize) {
  // Called twice for each file: first with zeros to take up the space, then with the real values
  // over the same bytes. Both calls must write the same length, which L.headerSize ensures.
  uint8_t fh[14] = {'B', 'M'};
  Put32(fh + 2, static_cast<uint32_t>(fileSize));
  Put32(fh + 10, static_cast<uint32_t>(dataOffset));
  uint8_t ih[64] = {};
  Put32(ih, L.headerSize);
  if (L.core) {
    Put16(ih + 4, static_cast<uint32_t>(w));
    Put16(ih + 6, static_cast<uint32_t>(h));
    Put16(ih + 8, 1);
    Put16(ih + 10, static_cast<uint32_t>(depth));
  } else {
    Put32(ih + 4, static_cast<uint32_t>(w));
    // The height is written as a positive number, which declares bottom-up rows and so has to
    // agree with WriteRowsBottomUp.
    Put32(ih + 8, static_cast<uint32_t>(h));
    Put16(ih + 12, 1);
    Put16(ih + 14, static_cast<uint32_t>(depth));
    Put32(ih + 16, L.rle ? (L.depth == 4 ? kBiRle4 : kBiRle8) : kBiRgb);
    Put32(ih + 20, static_cast<uint32_t>(imageSize));
    const auto perMetre = [](int32_t dpi) {
      // A resolution of 96 gives 96 / 2.54 * 100 = 3779.5, stored as 3780, which ResolutionFromPpm
      // turns back into 96.
      return static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(ResolutionToWrite(dpi) / 2.54 * 100)));
    };
    Put32(ih + 24, perMetre(p.ResolutionX));
    Put32(ih + 28, perMetre(p.ResolutionY));
    Put32(ih + 32, L.depth <= 8 ? 1u << L.depth : 0);
    Put32(ih + 36, L.depth <= 8 ? 1u << L.depth : 1u << 24);
  }
  if (CheckedWrite(pr, s, fh, sizeof fh)) CheckedWrite(pr, s, ih, L.headerSize);
}

// Writes the rows bottom-up, each produced by make(y, fileRow).
template <typename MakeRow>
void WriteRowsBottomUp(TPxStream& s, int32_t h, TProgressRec& pr, MakeRow make) {
  pr.Begin(h);
  for (int32_t y = h - 1; y >= 0; --y) {
    NotifyRow(pr, h - 1 - y);
    if (pr.Aborted()) return;
    // The returned pointer needs to stay valid only until the write below, so make may reuse one
    // buffer for every row.
    const std::pair<const uint8_t*, size_t> row = make(y);
    if (!CheckedWrite(pr, s, row.first, row.second)) return;
  }
}

void Write24(TPxStream& s, TPxBitmap& buffer, TProgressRec& pr) {
  const int32_t w = buffer.Width(), h = buffer.Height();
  const size_t rowBytes = static_cast<size_t>(RowBytes(w, 24));
  // Stays empty for a 24-bit buffer, whose rows are then written without copying. For a 1-bit
  // buffer it holds one expanded row, and its zero fill supplies the padding bytes.
  std::vector<uint8_t> wide(buffer.PixelFormat() == px1bit ? rowBytes : 0);
  WriteRowsBottomUp(s, h, pr, [&](int32_t y) -> std::pair<const uint8_t*, size_t> {
    const uint8_t* src = buffer.RowPointer(y);
    if (wide.empty()) return {src, rowBytes};
    // A set bit becomes three bytes of 255 and a clear one three of 0, so 1 is white.
    for (int32_t x = 0; x < w; ++x) std::memset(&wide[3 * x], (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0, 3);
    return {wide.data(), rowBytes};
  });
}

void WriteBits1(TPxStream& s, TPxBitmap& bits, TProgressRec& pr) {
  const size_t rowBytes = static_cast<size_t>(RowBytes(bits.Width(), 1));
  WriteRowsBottomUp(s, bits.Height(), pr,
                    [&](int32_t y) -> std::pair<const uint8_t*, size_t> { return {bits.RowPointer(y), rowBytes}; });
}

// 4 or 8 bits: a palette of 2^depth colours from the quantizer, then the
// rows as packed indices or run-length coded.
void WriteIndexed(TPxStream& s, TPxBitmap& work, TIOParams& params, WriteLayout& L, TProgressRec& pr) {
  const int32_t w = work.Width(), colours = 1 << L.depth;
  std::vector<TColorRec> palette(static_cast<size_t>(colours));
  // Constructing the quantizer fills the palette, so this must come before the palette is stored
  // and written. The same object then maps every row, which keeps the indices in step with those
  // colours.
  TPxQuantizer quantizer(work, palette.data(), colours);
  params.ColorMap = palette;
  params.ColorMapCount = colours;
  WritePalette(pr, s, L, palette);
  L.dataStart = s.Position();
  std::vector<uint8_t> indices(static_cast<size_t>(w));
  std::vector<uint8_t> out(L.rle ? BmpRleRowCapacity(w) : static_cast<size_t>(RowBytes(w, L.depth)));
  WriteRowsBottomUp(s, work.Height(), pr, [&](int32_t y) -> std::pair<const uint8_t*, size_t> {
    quantizer.MapRow(work.RowPointer(y), w, indices.data());
    if (L.rle) {
      auto encode = L.depth == 4 ? EncodeBmpRle4Row : EncodeBmpRle8Row;
      // The encoded length differs from row to row, so the size comes from the encoder and not
      // from the buffer, which is sized for the largest row.
      return {out.data(), encode(indices.data(), w, out.data())};
    }
    if (L.depth == 8) {
      std::copy(indices.begin(), indices.end(), out.begin());
    } else {
      // The pixels are OR-ed in below, so the previous row's bits have to be cleared first.
      // Indices 3 and 10 then combine to 48 | 10 = 0x3A.
      std::fill(out.begin(), out.end(), 0);
      for (int32_t x = 0; x < w; ++x) out[x >> 1] |= static_cast<uint8_t>((x & 1) ? indices[x] & 15 : indices[x] << 4);
    }
    return {out.data(), out.size()};
  });
  // In BMP run-length coding a zero followed by 1 is the escape that ends the bitmap. It is
  // written once, after the last row.
  static const uint8_t kEndOfBitmap[2] = {0, 1};
  if (L.rle && !pr.Aborted()) CheckedWrite(pr, s, kEndOfBitmap, sizeof kEndOfBitmap);
}

// A working copy in another pixel format, for buffers the writer cannot
// read directly; the caller's buffer is left as it is.
std::unique_ptr<TPxBitmap> ConvertedCopy(TPxBitmap& buffer, TPixelFormat format) {
  auto copy = std::make_unique<TPxBitmap>();
  copy->CopyFrom(buffer);
  copy->ConvertPixelFormat(format);
  return copy;
}


}  // namespace

void WriteBmp(TPxStream& s, TPxBitmap& buffer, TIOParams& params, TProgressRec& pr) {
  const int32_t w = buffer.Width(), h = buffer.Height();
  const TPixelFormat fmt = buffer.PixelFormat();
  if (w <= 0 || h <= 0 || (fmt != px24bgr && fmt != px1bit)) return pr.Fail("There is no 24-bit or 1-bit image to save");

  WriteLayout L;
  L.start = s.Position();
  // A sample size of 1 or 4 decides alone; otherwise the sample count does. So 8 bits with one
  // sample gives an 8-bit palette image, and 8 bits with three gives 24.
  L.depth = params.SampleBits == 1 || params.SampleBits == 4 ? params.SampleBits : params.SampleCount == 1 ? 8 : 24;
  L.core = params.BmpVersion == 2;
  L.headerSize = L.core ? 12 : params.BmpVersion == 3 ? 64 : 40;
  // The 12-byte header has no compression field, and runs are defined here for 4 and 8 bits only.
  // In other cases the request for compression is quietly dropped.
  L.rle = params.BmpCompressed && !L.core && (L.depth == 4 || L.depth == 8);
  if (L.core && (w > 65535 || h > 65535))
    return pr.Fail("Images larger than 65535 pixels cannot be saved with an OS/2 1.x BMP header");
  // The header records sizes in 32 bits; a larger file would carry wrong ones.
  const int64_t paletteBytes = L.depth <= 8 ? (int64_t{1} << L.depth) * (L.core ? 3 : 4) : 0;
  // For 100 x 50 pixels at 8 bits with the 40-byte header this is 14 + 40 + 1024 + 5000 = 6078
  // bytes.
  const int64_t plainSize = 14 + L.headerSize + paletteBytes + static_cast<int64_t>(RowBytes(w, L.depth)) * h;
  // Run-length output has no known size yet, so it passes here and is measured once written.
  if (!L.rle && plainSize > kMaxBmpFileSize) return pr.Fail(kTooLargeMessage);

  WriteHeaders(pr, s, L, w, h, params, 0, 0, 0, 0);
  if (pr.Aborted()) return;

  TRowAccessScope readOnly(buffer, pxRowRead);  // writers only read the buffer
  if (L.depth == 24) {
    L.dataStart = s.Position();
    Write24(s, buffer, pr);
  } else if (L.depth == 1) {
    // A 1-bit buffer is written as it is; a two-colour picture keeps its two
    // colours (darker as index 0); anything else goes through the bilevel
    // conversion.
    params.ColorMap = {TColorRec{0, 0, 0}, TColorRec{255, 255, 255}};
    std::unique_ptr<TPxBitmap> bits;
    if (fmt != px1bit) {
      TColorRec dark, light;
      bits = TwoColorsToBilevel(buffer, dark, light);
      if (bits) params.ColorMap = {dark, light};
      else bits = ConvertedCopy(buffer, px1bit);
    }
    params.ColorMapCount = 2;
    WritePalette(pr, s, L, params.ColorMap);
    L.dataStart = s.Position();
    WriteBits1(s, bits ? *bits : buffer, pr);
  } else {
    std::unique_ptr<TPxBitmap> wide;
    // The quantizer works on 24-bit rows, so a 1-bit buffer is widened in a copy first.
    if (fmt == px1bit) wide = ConvertedCopy(buffer, px24bgr);
    WriteIndexed(s, wide ? *wide : buffer, params, L, pr);
  }
  if (pr.Aborted()) return;

  const int64_t end = s.Position();
  if (end - L.start > kMaxBmpFileSize) return pr.Fail(kTooLargeMessage);  // run-length data that grew
  // The sizes are known only now, so the blank headers are overwritten in place. The end position
  // was taken beforehand, and the stream is put back there so that the caller continues after the
  // image.
  s.SetPosition(L.start);
  WriteHeaders(pr, s, L, w, h, params, end - L.start, L.dataStart - L.start, L.depth, end - L.dataStart);
  s.SetPosition(end);
}
