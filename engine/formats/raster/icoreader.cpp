// Reading one image of an icon or cursor file.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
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
#include "formats/raster/bmpcodec.h"
#include "formats/raster/icocodec.h"
#include "formats/raster/icopng.h"
#include "formats/raster/lebytes.h"

namespace {

// Decodes one chosen image of an icon or cursor directory into a pixel buffer and, on request, an
// 8-bit mask. ReadIco and ReadCur both run ReadDirectoryImage, which picks the directory entry,
// hands embedded bitmaps files and PNG images to their own readers, and otherwise settles size,
// depth and palette from the entry and the image header together. The remaining bytes then go to
// BitmapImage, whose Decode turns colour bits and AND mask into rows. The buffer and mask must be
// allocated and the mask filled before Decode runs. IsDirectory is a separate test that looks at
// the directory alone.
constexpr size_t kEntrySize = 16;

// One directory entry, decoded from 16 little-endian bytes. The two 16-bit fields depend on the
// kind: planes and bit count for an icon, hot spot x and y for a cursor. Width and height are
// single bytes, so 0 means the size has to come from the image header.
struct Entry {
  uint8_t width, height, colours, reserved;
  uint16_t planesOrHotX, bitsOrHotY;
  uint32_t size, offset;
  explicit Entry(const uint8_t* e)
      : width(e[0]), height(e[1]), colours(e[2]), reserved(e[3]), planesOrHotX(LeU16(e + 4)),
        bitsOrHotY(LeU16(e + 6)), size(LeU32(e + 8)), offset(LeU32(e + 12)) {}
};

// The content test of both kinds: header, then every directory entry.
bool IsDirectory(TPxStream& s, uint16_t type) {
  const int64_t size = s.Size() - s.Position();
  uint8_t h[6];
  // 22 bytes are the 6-byte header plus one 16-byte entry, so a stream with nothing after them
  // cannot hold an image.
  if (size <= 22 || !s.ReadExact(h, sizeof h)) return false;
  const uint16_t count = LeU16(h + 4);
  if (LeU16(h) != 0 || LeU16(h + 2) != type || count == 0) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t e[kEntrySize];
    if (!s.ReadExact(e, sizeof e)) return false;
    const Entry entry(e);
    // Image data has to start behind the entries read so far: for the second entry (i = 1) the
    // offset must be at least 6 + 2 * 16 = 38.
    if (entry.reserved != 0 || entry.size == 0 || entry.offset < 6 + (i + 1) * kEntrySize) return false;
  }
  return true;
}

// Pixels per metre to pixels per inch, rounded: 3780 / 100 * 2.54 = 96.01 gives 96. Zero and
// negative values count as not stated and give the default.
int ResolutionFromPpm(int32_t ppm) {
  return ppm < 1 ? DefaultResolution() : static_cast<int>(std::nearbyint(ppm / 100.0 * 2.54));
}

// What sets the two callers apart: cursor selects the accepted types, the hot spot handling and
// the message wording; index counts from 0.
struct Options {
  bool cursor = false;
  int32_t index = 0;
  TColorRec background;
};

// Decodes the colour bitmap and the AND mask of a bitmap image. Rows are
// stored bottom-up.
class BitmapImage {
 public:
  // The palette is kept by reference and must outlive this object. It is empty for 24 and 32 bits,
  // hence the size test before its entries are compared. A white-first palette sets invert_, so
  // that bit 1 means white in the output whichever way round the file has it.
  BitmapImage(int32_t w, int32_t h, int depth, const std::vector<TColorRec>& palette, TColorRec background)
      : w_(w), h_(h), depth_(depth), palette_(palette), background_(background) {
    bilevel_ = depth == 1 && palette.size() >= 2 &&
               ((palette[0] == kPxBlack && palette[1] == kPxWhite) || (palette[0] == kPxWhite && palette[1] == kPxBlack));
    invert_ = bilevel_ && palette[0] == kPxWhite;
  }
  bool Bilevel() const { return bilevel_; }
  // The sizes of the two bitmaps in 64 bits; -1 when the header's size
  // makes them overflow (no such image can be read).
  int64_t ColourBytes() const { return PxPlaneBytes(PxRowBytes(w_, depth_), h_); }
  int64_t AndBytes() const { return PxPlaneBytes(PxRowBytes(w_, 1), h_); }

  // data holds what the file has from the colour bitmap on; false when it
  // ends inside a part the image needs.
  bool Decode(const uint8_t* data, size_t size, TPxBitmap& buffer, TPxMask* mask, TProgressRec& pr) {
    // The negative sizes must be ruled out first, as the casts to size_t below would turn -1 into
    // a huge offset.
    if (ColourBytes() < 0 || AndBytes() < 0 || static_cast<int64_t>(size) < ColourBytes()) return false;
    const size_t colourRow = static_cast<size_t>(PxRowBytes(w_, depth_)), andRow = static_cast<size_t>(PxRowBytes(w_, 1));
    const uint8_t* andMask = data + ColourBytes();
    // 32-bit images carry their alpha; the AND mask of the others is read
    // when it is all there (24-bit images without one stay opaque).
    const bool useAnd = depth_ != 32 && static_cast<int64_t>(size) >= ColourBytes() + AndBytes();
    // Palette images need their AND mask, so a file that stops after the colour bits counts as
    // incomplete here.
    if (depth_ <= 8 && !useAnd) return false;
    pr.Begin(h_);
    for (int32_t i = 0; i < h_; ++i) {
      // An abort returns true so that the caller does not report a truncated file on top of it.
      if (pr.Aborted()) return true;
      // With 32 rows, the first stored row (i = 0) lands in row 31.
      const int32_t y = h_ - 1 - i;
      const uint8_t* in = data + colourRow * i;
      const uint8_t* a = useAnd ? andMask + andRow * i : nullptr;
      uint8_t* m = mask ? mask->MaskRow(y) : nullptr;
      Row(in, a, m, buffer.RowPointer(y));
      pr.Step();
    }
    return true;
  }

 private:
  // A null mask row reads as all zeros, so images without a usable AND mask need no separate path.
  static bool AndBit(const uint8_t* a, int32_t x) { return a && ((a[x >> 3] >> (7 - (x & 7))) & 1); }

  // Converts one row. m may be null when no mask is wanted; palette pixels under the AND mask
  // still take the background then. Opaque pixels of images below 32 bits leave m untouched and
  // rely on it being filled with 255 beforehand.
  void Row(const uint8_t* in, const uint8_t* a, uint8_t* m, uint8_t* out) const {
    auto* o = reinterpret_cast<TColorRec*>(out);
    if (bilevel_) {
      const size_t bytes = (static_cast<size_t>(w_) + 7) / 8;
      for (size_t k = 0; k < bytes; ++k) out[k] = invert_ ? static_cast<uint8_t>(~in[k]) : in[k];
      // Clears the padding bits, which the inversion may have set: for a width of 10 the last byte
      // is masked with 0xFF << 6, keeping its top two bits.
      if (w_ & 7) out[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (w_ & 7)));
      // Transparent (colour 0) and inverting (colour 1) pixels: the colour
      // bit flipped when the background is white.
      const uint8_t flip = background_ == kPxWhite ? 1 : 0;
      for (int32_t x = 0; x < w_; ++x) {
        if (!AndBit(a, x)) continue;
        if (m) m[x] = 0;
        // Works on the bit after the inversion above, so a transparent 0 (black) becomes 1
        // (white).
        if (flip) out[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
      }
      return;
    }
    for (int32_t x = 0; x < w_; ++x) {
      switch (depth_) {
        case 1: o[x] = palette_[(in[x >> 3] >> (7 - (x & 7))) & 1]; break;
        // Even pixels sit in the high half of the byte: 0x5A gives index 5, then index 10.
        case 4: o[x] = palette_[(x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4]; break;
        case 8: o[x] = palette_[in[x]]; break;
        case 24: o[x] = TColorRec{in[3 * x], in[3 * x + 1], in[3 * x + 2]}; break;
        default:
          o[x] = TColorRec{in[4 * x], in[4 * x + 1], in[4 * x + 2]};
          if (m) m[x] = in[4 * x + 3];
          break;
      }
      if (AndBit(a, x)) {
        if (m) m[x] = 0;
        // 24-bit pixels keep their stored colour under the AND mask; their transparency shows in
        // the mask alone.
        if (depth_ <= 8) o[x] = background_;
      }
    }
  }

  int32_t w_, h_;
  int depth_;
  const std::vector<TColorRec>& palette_;
  TColorRec background_;
  bool bilevel_ = false, invert_ = false;
};

// Every offset is taken relative to the stream position on entry, so an icon embedded in a larger
// stream can be read. A dataSize of 0 or less means that the data runs to the end of the stream.
void ReadDirectoryImage(TPxStream& s, TPxBitmap& buffer, TIOParams& params, bool noMask,
                        std::unique_ptr<TPxMask>& mask, TProgressRec& pr, bool paramsOnly, int64_t dataSize,
                        const Options& opt) {
  const int64_t start = s.Position();
  const int64_t end = dataSize > 0 ? std::min(start + dataSize, s.Size()) : s.Size();
  const char* kind = opt.cursor ? "cursor" : "icon";
  uint8_t h[6];
  if (!s.ReadExact(h, sizeof h)) return pr.Fail(std::string("The ") + kind + " file is too short to hold a header");
  if (!opt.cursor && h[0] == 'B' && h[1] == 'M') {
    // The bitmap reader needs the file header from its start, and six bytes of it are already
    // consumed.
    s.SetPosition(start);
    return ReadBmp(s, buffer, end - start, false, paramsOnly, pr, params);
  }
  const uint16_t count = LeU16(h + 4);
  // Some writers (ImageMagick among them) give cursors the icon type; such
  // a directory has planes and bit counts where a cursor's hot spot goes.
  const uint16_t type = LeU16(h + 2);
  const bool typeFits = opt.cursor ? type == 2 || type == 1 : type == 1;
  if (LeU16(h) != 0 || !typeFits)
    return pr.Fail(std::string(opt.cursor ? "Not a cursor" : "Not an icon") + " file (its header is not valid)");
  if (opt.index < 0 || opt.index >= count)
    return pr.Fail(std::string("The ") + kind + " has no image number " + std::to_string(opt.index) + " (it holds " +
                   std::to_string(count) + ")");
  std::vector<uint8_t> dir(static_cast<size_t>(count) * kEntrySize);
  if (!s.ReadExact(dir.data(), dir.size())) return pr.Fail(std::string("The ") + kind + " file ends inside its directory");
  if (!opt.cursor) {
    // Cleared first so that sizes from an earlier file do not linger. The first 16 entries are
    // listed, while opt.index may select one beyond them. An entry with no bit count but 16
    // colours is listed as 4 bits, one with neither as 24.
    params.IcoSizes.fill({});
    params.IcoBitCounts.fill(0);
    for (size_t i = 0; i < std::min<size_t>(count, 16); ++i) {
      const Entry e(&dir[i * kEntrySize]);
      params.IcoSizes[i] = {e.width, e.height};
      params.IcoBitCounts[i] = e.bitsOrHotY ? e.bitsOrHotY : e.colours ? IcoDepthFromColours(e.colours) : 24;
    }
  }
  const Entry e(&dir[static_cast<size_t>(opt.index) * kEntrySize]);
  if (opt.cursor) {
    const bool hotSpot = type == 2;
    params.CurHotSpotX = hotSpot ? e.planesOrHotX : 0;
    params.CurHotSpotY = hotSpot ? e.bitsOrHotY : 0;
  }
  const int64_t imageAt = start + e.offset;
  // The size in the directory is not relied on: writers get it wrong (one
  // cursor maker stores 8 for any image); the file's end bounds the reads.
  const int64_t imageEnd = end;
  if (imageAt + 8 > imageEnd) return pr.Fail(std::string("The ") + kind + " image lies outside the file");
  s.SetPosition(imageAt);
  uint8_t bh[40];
  // Eight bytes are enough to recognise a PNG; the other 32 bytes of a bitmap header are read once
  // that is ruled out.
  if (!s.ReadExact(bh, 8)) return pr.Fail(std::string("The ") + kind + " file ends inside an image header");
  if (IsIconPng(bh)) {
    s.SetPosition(imageAt);
    return ReadIconPng(s, imageEnd - imageAt, buffer, params, noMask, mask, paramsOnly, pr);
  }
  const uint32_t headerSize = LeU32(bh);
  if (headerSize < 40 || imageAt + headerSize > imageEnd || !s.ReadExact(bh + 8, 32))
    return pr.Fail(std::string("The ") + kind + " image header is not valid");
  // Headers may be longer than the 40 bytes used here; the palette or pixels follow the stated
  // length.
  s.SetPosition(imageAt + headerSize);

  const int32_t headerWidth = static_cast<int32_t>(LeU32(bh + 4)), headerHeight = static_cast<int32_t>(LeU32(bh + 8));
  params.SetResolutionX(ResolutionFromPpm(static_cast<int32_t>(LeU32(bh + 24))));
  params.SetResolutionY(ResolutionFromPpm(static_cast<int32_t>(LeU32(bh + 28))));
  int depth = LeU16(bh + 14);
  // For a cursor this field can be the hot spot's y, so its depth comes from the image header or
  // the colour count alone.
  if (depth == 0 && !opt.cursor) depth = e.bitsOrHotY;
  if (depth == 0) depth = IcoDepthFromColours(e.colours);
  if (depth == 0) return pr.Fail(std::string("The ") + kind + " image states no bit depth");
  params.SampleBits = depth <= 8 ? depth : 8;
  params.SampleCount = depth <= 8 ? 1 : depth == 32 ? 4 : 3;

  int32_t w = e.width ? e.width : headerWidth;
  // The header's height covers the colour bitmap and the AND mask stacked together: 64 stands for
  // an image 32 high.
  int32_t hgt = e.height ? e.height : headerHeight / 2;
  // For icons a plausible header overrules a differing entry: an entry width of 16 with a 48 x 96
  // header gives a 48 x 48 image.
  if (!opt.cursor && e.width && headerWidth > 0 && headerWidth != e.width && headerWidth < 2048 &&
      headerHeight < 2048) {
    w = headerWidth;
    hgt = headerHeight / 2;
  }
  params.ColorMap.clear();
  params.ColorMapCount = 0;
  std::vector<TColorRec> palette;
  if (depth <= 8) {
    // The palette is read at its full 2^depth entries, so no index taken from the pixel bits can
    // run past it. At 4 bits that is 16 entries in 64 bytes.
    const size_t entries = size_t{1} << depth;
    std::vector<uint8_t> raw(entries * 4);
    if (!s.ReadExact(raw.data(), raw.size())) return pr.Fail(std::string("The ") + kind + " file ends inside a palette");
    palette.resize(entries);
    for (size_t i = 0; i < entries; ++i) palette[i] = TColorRec{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};
    params.ColorMap = palette;
    params.ColorMapCount = static_cast<int32_t>(entries);
  }
  params.ImageWidth = w;
  params.ImageHeight = hgt;
  // The depth and size checks come later, so a parameters-only call also succeeds for an image
  // that a full read would refuse.
  if (paramsOnly) return;

  BitmapImage image(w, hgt, depth, palette, opt.cursor ? params.CurBackgroundColor : params.IcoBackgroundColor);
  const int64_t pos = s.Position();
  TPxImageClaim claim;
  claim.format = opt.cursor ? "Cursor" : "Icon";
  claim.width = w;
  claim.height = hgt;
  // Must agree with the branch Row takes, which writes packed bits for a bilevel image and whole
  // TColorRec pixels otherwise.
  claim.pixelFormat = image.Bilevel() ? px1bit : px24bgr;
  claim.bytesPresent = std::max<int64_t>(0, imageEnd - pos);
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32)
    claim.unsupported = std::string("Icon and cursor images of ") + std::to_string(depth) + " bits per pixel are not supported";
  else if (w <= 0 || hgt <= 0 || image.ColourBytes() < 0 || image.AndBytes() < 0)
    claim.unsupported = std::string("The ") + kind + " image size " + std::to_string(w) + " x " + std::to_string(hgt) +
                        " at " + std::to_string(depth) + " bits per pixel is not valid";
  else
    claim.bytesNeeded = image.ColourBytes() + (depth <= 8 ? image.AndBytes() : 0);
  if (!AllocateChecked(buffer, claim, pr)) return;
  if (!noMask) {
    mask = std::make_unique<TPxMask>();
    if (!mask->AllocateForDecode(w, hgt, 8, pr)) return mask.reset();
    // Starts opaque, because Decode writes just the transparent pixels unless the image has 32
    // bits.
    mask->FillMask(255);
    mask->IsFull = false;
  }
  // Both bitmaps at most; what lies beyond them is not the image's.
  const int64_t wanted = std::min(claim.bytesPresent, image.ColourBytes() + image.AndBytes());
  TPxScratch<uint8_t> data;
  if (!data.Allocate(wanted, pr, "the icon's bitmaps")) return;
  // The read may come up short; Decode gets the count actually read and judges whether that is
  // enough.
  const size_t got = s.Read(data.data(), data.size());
  const bool complete = image.Decode(data.data(), got, buffer, noMask ? nullptr : mask.get(), pr);
  buffer.FlushRows();
  if (!complete) pr.Fail(std::string("The ") + kind + " file ends before its image is complete");
}

}  // namespace

int IcoDepthFromColours(uint32_t colours) {
  if (colours == 0) return 0;
  // An exact power of two gives its exponent, 16 giving 4. A count of 1 therefore gives 0, which
  // the reader treats as no depth stated.
  if (std::has_single_bit(colours)) return std::countr_zero(colours);
  return std::bit_width(colours);
}

bool IsIco(TPxStream& s) { return IsDirectory(s, 1); }
bool IsCur(TPxStream& s) { return IsDirectory(s, 2); }

void ReadIco(TPxStream& s, TPxBitmap& buffer, TIOParams& params, bool noMask, std::unique_ptr<TPxMask>& mask,
             TProgressRec& pr, bool paramsOnly, int64_t dataSize) {
  ReadDirectoryImage(s, buffer, params, noMask, mask, pr, paramsOnly, dataSize,
                     Options{false, params.IcoImageIndex, params.IcoBackgroundColor});
}

void ReadCur(TPxStream& s, TPxBitmap& buffer, TIOParams& params, bool noMask, std::unique_ptr<TPxMask>& mask,
             TProgressRec& pr, bool paramsOnly, int64_t dataSize) {
  ReadDirectoryImage(s, buffer, params, noMask, mask, pr, paramsOnly, dataSize,
                     Options{true, params.CurImageIndex, params.CurBackgroundColor});
}
