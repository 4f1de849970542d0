// Writing a single-frame GIF: the palette and index buffer (quantized from
// 24 bits, or the two colours of a 1-bit picture), then header, global
// table, graphic control extension, image descriptor, LZW data, comment
// extension and trailer.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/lzwslots.h"
#include "core/pixelblock.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/raster/gifcodec.h"
#include "processing/bilevel.h"
#include "processing/quantizer.h"
#include "processing/rowhelpers.h"

namespace {

void Notify(TProgressRec& pr, int percent) {
  if (pr.callback) pr.callback(pr.sender, percent);
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

uint32_t Rgb(const TColorRec& c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

// The entry with the smallest sum of channel differences; the first on ties.
int Nearest(const std::vector<TColorRec>& palette, const TColorRec& c) {
  int best = 0, bestDistance = 1 << 30;
  for (size_t i = 0; i < palette.size(); ++i) {
    const TColorRec& e = palette[i];
    const int d = std::abs(e.r - c.r) + std::abs(e.g - c.g) + std::abs(e.b - c.b);
    if (d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  return best;
}

// A stream that passes everything on and remembers a short write, so that
// the encoder's unchecked writes still fail the save.
class TWriteWatch : public TPxStream {
 public:
  explicit TWriteWatch(TPxStream& inner) : inner_(inner) {}
  size_t Read(void* buffer, size_t count) override { return inner_.Read(buffer, count); }
  size_t Write(const void* buffer, size_t count) override {
    const size_t n = inner_.Write(buffer, count);
    if (n < count) shortWrite_ = true;
    return n;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }
  int64_t Size() override { return inner_.Size(); }
  bool ShortWrite() const { return shortWrite_; }

 private:
  TPxStream& inner_;
  bool shortWrite_ = false;
};

// The picture as palette indexes, rows top to bottom.
struct Indexed {
  int bits = 8;
  std::vector<TColorRec> palette;  // 2^bits entries
  TPxByteArray indexes;
  int background = 0, transparent = 0;
  // The transparent colour asked for occurs in the picture (or the alpha
  // plane gives the transparent index); otherwise no index is transparent.
  bool transparentOccurs = false;
};

bool SameColour(const uint8_t* bgr, const TColorRec& c) { return bgr[0] == c.b && bgr[1] == c.g && bgr[2] == c.r; }

// The 8-bit alpha values of a row of the buffer's alpha plane.
void AlphaRow(TPxBitmap& alpha, int32_t y, int32_t w, std::vector<uint8_t>& out) {
  const uint8_t* a = alpha.RowPointer(y);
  if (alpha.PixelFormat() == px1bit) {
    for (int32_t x = 0; x < w; ++x) out[x] = (a[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
  } else {
    std::copy_n(a, w, out.begin());
  }
}

// 1 bit: the buffer's own bits, a two-colour picture's two colours (the
// darker as index 0), or the bilevel conversion.
void IndexBilevel(TPxBitmap& buffer, TIOParams& p, Indexed& out) {
  out.bits = 1;
  out.palette = {TColorRec{0, 0, 0}, TColorRec{255, 255, 255}};
  std::unique_ptr<TPxBitmap> converted;
  if (buffer.PixelFormat() != px1bit) {
    TColorRec dark, light;
    converted = TwoColorsToBilevel(buffer, dark, light);
    if (converted) {
      out.palette = {dark, light};
    } else {
      converted = std::make_unique<TPxBitmap>();
      converted->CopyFrom(buffer);
      converted->ConvertPixelFormat(px1bit);
    }
  }
  TPxBitmap& bits = converted ? *converted : buffer;
  const int32_t w = bits.Width(), h = bits.Height();
  out.indexes.resize(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = bits.RowPointer(y);
    uint8_t* dst = out.indexes.data() + static_cast<size_t>(w) * y;
    for (int32_t x = 0; x < w; ++x) dst[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  out.background = Nearest(out.palette, p.GifBackgroundColor);
  out.transparent = Nearest(out.palette, p.GifTransparentColor);
  out.transparentOccurs = out.palette[out.transparent] == p.GifTransparentColor;
}

// 2 to 8 bits: the quantizer's palette of 2^bits colours, one fewer when
// the alpha plane takes the last index for the transparent pixels.
void IndexColours(TPxBitmap& buffer, TIOParams& p, int bits, Indexed& out) {
  out.bits = bits;
  std::unique_ptr<TPxBitmap> wide;
  if (buffer.PixelFormat() != px24bgr) {
    wide = std::make_unique<TPxBitmap>();
    wide->CopyFrom(buffer);
    wide->ConvertPixelFormat(px24bgr);
  }
  TPxBitmap& src = wide ? *wide : buffer;
  const bool alpha = buffer.HasAlphaPlane();
  const int colours = (1 << bits) - (alpha ? 1 : 0);
  out.palette.assign(size_t{1} << bits, TColorRec{0, 0, 0});
  const int32_t w = src.Width(), h = src.Height();
  out.indexes.resize(static_cast<size_t>(w) * h);
  // A picture of few colours gets its indexes while they are collected.
  TPxQuantizer quantizer(src, out.palette.data(), colours, out.indexes.data());
  std::vector<uint8_t> alphaRow(alpha ? static_cast<size_t>(w) : 0);
  // The quantizer maps any colour, present or not, to some index: a
  // transparent colour the picture lacks would make that index transparent.
  bool lookFor = !alpha && p.GifHasTransparentColor;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* dst = out.indexes.data() + static_cast<size_t>(w) * y;
    const uint8_t* row = src.RowPointer(y);
    if (!quantizer.IndexesWritten()) quantizer.MapRow(row, w, dst);
    for (int32_t x = 0; lookFor && x < w; ++x)
      if (SameColour(row + 3 * x, p.GifTransparentColor)) {
        out.transparentOccurs = true;
        lookFor = false;
      }
    if (!alpha) continue;
    AlphaRow(*buffer.AlphaPlane(), y, w, alphaRow);
    for (int32_t x = 0; x < w; ++x)
      if (alphaRow[x] != 255) dst[x] = static_cast<uint8_t>(colours);
  }
  out.background = quantizer.MapColor(Rgb(p.GifBackgroundColor));
  out.transparent = alpha ? colours : quantizer.MapColor(Rgb(p.GifTransparentColor));
  if (alpha) out.transparentOccurs = true;
}

// A frame position along one side, moved so that the frame's extent fits
// within the screen's.
int32_t InsideScreen(int32_t position, int32_t extent, int32_t screen) {
  return std::clamp(position, 0, std::max(0, screen - extent));
}

// Header, global table, graphic control extension and image descriptor.
std::vector<uint8_t> FrameHead(const TIOParams& p, const Indexed& ix, int32_t w, int32_t h) {
  std::vector<uint8_t> out;
  std::string version = p.GifVersion.size() >= 6 ? p.GifVersion.substr(0, 6) : std::string("GIF89a");
  out.insert(out.end(), version.begin(), version.end());
  const int32_t screenW = w, screenH = h;  // the logical screen is the picture's size
  Put16(out, static_cast<uint32_t>(screenW));
  Put16(out, static_cast<uint32_t>(screenH));
  const int b = ix.bits - 1;
  out.push_back(static_cast<uint8_t>(0x80 | (b << 4) | b));
  out.push_back(static_cast<uint8_t>(ix.background));
  out.push_back(0);
  for (const TColorRec& c : ix.palette) out.insert(out.end(), {c.r, c.g, c.b});
  const bool transparent = p.GifHasTransparentColor && ix.transparentOccurs;
  out.insert(out.end(), {0x21, 0xF9, 0x04, static_cast<uint8_t>(0x08 | (transparent ? 1 : 0))});
  Put16(out, static_cast<uint32_t>(p.GifDelayTime));
  out.insert(out.end(), {static_cast<uint8_t>(ix.transparent), 0x00, 0x2C});
  // A position carried over from a larger screen (a frame of another GIF)
  // is moved back so that the frame lies inside the screen written, where
  // viewers show it.
  Put16(out, static_cast<uint32_t>(InsideScreen(p.GifFrameLeft, w, screenW)));
  Put16(out, static_cast<uint32_t>(InsideScreen(p.GifFrameTop, h, screenH)));
  Put16(out, static_cast<uint32_t>(w));
  Put16(out, static_cast<uint32_t>(h));
  out.push_back(p.GifInterlaced ? 0x40 : 0x00);
  return out;
}

// The comment extension, written even when there are no comments. Each
// line is one or more sub-blocks of at most 255 bytes; empty lines are
// left out (a zero length would end the extension).
std::vector<uint8_t> CommentBlock(const TIOParams& p) {
  std::vector<uint8_t> out{0x21, 0xFE};
  for (const std::string& line : p.GifComments) {
    for (size_t at = 0; at < line.size(); at += 255) {
      const size_t n = std::min<size_t>(255, line.size() - at);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), line.begin() + at, line.begin() + at + n);
    }
  }
  out.insert(out.end(), {0x00, 0x3B});
  return out;
}

}  // namespace

void WriteGif(TPxStream& s, TPxBitmap& buffer, TIOParams& p, TProgressRec& pr) {
  Notify(pr, 0);
  if (pr.Aborted()) return;
  const int32_t w = buffer.Width(), h = buffer.Height();
  if (w <= 0 || h <= 0 || buffer.PixelFormat() == pxNone) return pr.Fail("There is no image to save as GIF");
  if (w > 65535 || h > 65535)
    return pr.Fail("GIF images are at most 65535 pixels wide and high; this one is " + std::to_string(w) + " x " +
                   std::to_string(h));

  Indexed ix;
  {
    TRowAccessScope readOnly(buffer, pxRowRead);
    if (p.SampleBits == 1) {
      IndexBilevel(buffer, p, ix);
    } else {
      IndexColours(buffer, p, std::clamp(p.SampleBits, 2, 8), ix);
      if (buffer.HasAlphaPlane()) p.GifHasTransparentColor = true;
    }
  }
  Notify(pr, 30);
  if (pr.Aborted()) return;

  const std::vector<uint8_t> head = FrameHead(p, ix, w, h);
  if (!CheckedWrite(pr, s, head.data(), head.size())) return;
  Notify(pr, 70);
  if (pr.Aborted()) return;

  const TGifLzwEncoder encoder = p.GifLzwEncoder ? p.GifLzwEncoder : DefaultGifLzwEncoder;
  if (!encoder) return pr.Fail("GIF images cannot be written: no GIF LZW encoder is installed");
  TWriteWatch watch(s);
  encoder(watch, h, w, ix.bits, ix.indexes.data(), p.GifInterlaced);
  if (watch.ShortWrite()) pr.Fail("The GIF image data could not be written completely");

  const std::vector<uint8_t> tail = CommentBlock(p);
  CheckedWrite(pr, s, tail.data(), tail.size());
  Notify(pr, 100);
}

void WriteGifFile(const std::string& fileName, TPxBitmap& buffer, TIOParams& p, TProgressRec& pr) {
  TPxFileStream f;
  if (!f.Open(fileName, TPxFileStream::fmCreate)) return pr.Fail("The file " + fileName + " cannot be created");
  WriteGif(f, buffer, p, pr);
  if (!f.Close()) pr.Fail("The file " + fileName + " could not be written completely");
}
