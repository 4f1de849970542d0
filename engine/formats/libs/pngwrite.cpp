/*
 * Saves a bitmap as PNG in stages: settle the colour type and depth, let libpng write the chunks
 * that precede the image data, then turn source rows into unfiltered PNG rows with one row
 * builder. Those rows go to the banded deflater, or to libpng when Adam7 is on. Both routes write
 * to the same stream, so the order of calls is the order of bytes in the file. Write trouble
 * travels through the progress record, while libpng errors become an exception thrown outside the
 * guarded lambdas.
 */
#include "formats/libs/pngwrite.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "core/ioparams.h"
#include "formats/libs/pngidat.h"
#include "formats/meta/pngmeta.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "core/writeresolution.h"
#include "processing/bilevel.h"
#include "processing/quantizer.h"
#include "processing/rowhelpers.h"

namespace {

struct WriteContext {
  TPxStream* stream = nullptr;
  TProgressRec* progress = nullptr;
};

// libpng does not allow its error handler to return. The jump lands in the setjmp of Guarded,
// which then answers false.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// The result of CheckedWrite is not turned into a libpng error: a short write shows only in the
// progress record, which is why the Adam7 loops poll Aborted().
void OnWrite(png_structp png, png_bytep data, size_t length) {
  auto* ctx = static_cast<WriteContext*>(png_get_io_ptr(png));
  CheckedWrite(*ctx->progress, *ctx->stream, data, length);
}
void OnFlush(png_structp) {}

// Runs f; answers false when libpng raised an error inside it. Only library
// calls and plain values may be active in f when libpng can fail, since the
// jump back skips destructors.
template <class F>
bool Guarded(png_structp png, F&& f) {
  // setjmp answers 0 on the first pass and nonzero when OnError jumps back. The jump needs this
  // frame to be still active, so f has to run inside this function.
  if (setjmp(png_jmpbuf(png))) return false;
  f();
  return true;
}

// Owns both libpng structures, so each throw or early return after creation releases them. libpng
// keeps the address of ctx, so the object must stay where it is while writing goes on.
struct Encoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  WriteContext ctx;
  ~Encoder() { png_destroy_write_struct(&png, &info); }
};

png_uint_32 PixelsPerMetre(int32_t dpi) {
  // pHYs counts whole pixels per metre: a written resolution of 300 dpi gives 300 * 100 / 2.54 =
  // 11811.02, stored as 11811.
  return static_cast<png_uint_32>(std::nearbyint(ResolutionToWrite(dpi) * 100.0 / 2.54));
}

uint32_t Rgb(const TColorRec& c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

enum class Kind { Grey1, Grey, Palette, Rgb, Rgba };

// The row filter of PngFilter: 0 none, 1 sub, 2 Paeth; any other value the
// per-row choice, except for palettes and depths below 8, which filtering
// seldom helps.
TPngFilterChoice FilterChoice(int pngFilter, bool indexedOrPacked) {
  switch (pngFilter) {
    case 0: return TPngFilterChoice::None;
    case 1: return TPngFilterChoice::Sub;
    case 2: return TPngFilterChoice::Paeth;
    default: return indexedOrPacked ? TPngFilterChoice::None : TPngFilterChoice::Smallest;
  }
}

}  // namespace

void SavePngToStream(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, const TPxMask* mask,
                     TProgressRec& pr) {
  Encoder e;
  e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!e.png) throw EPxPngException();
  e.info = png_create_info_struct(e.png);
  if (!e.info) throw EPxPngException();
  e.ctx = {&stream, &pr};
  png_set_write_fn(e.png, &e.ctx, OnWrite, OnFlush);

  // The source: 1-bit for 1-bit output, else 24-bit.
  std::unique_ptr<TPxBitmap> copy;
  const bool oneBit = params.SampleBits == 1;
  const TPixelFormat wanted = oneBit ? px1bit : px24bgr;
  if (buffer.PixelFormat() != wanted) {
    if (oneBit) {
      TColorRec dark, light;
      copy = TwoColorsToBilevel(buffer, dark, light);
    }
    // Reached with no copy either for 24-bit output or when the two-colour shortcut gave nothing.
    // The conversion works on a copy, so the caller's buffer keeps its format.
    if (!copy) {
      copy = std::make_unique<TPxBitmap>();
      copy->CopyFrom(buffer);
      copy->ConvertPixelFormat(wanted);
    }
  }
  TPxBitmap& src = copy ? *copy : buffer;
  const int32_t w = src.Width(), h = src.Height();
  if (w <= 0 || h <= 0) return pr.Fail("There is no image to save");

  // A mask of another size or depth is ignored and the picture is written opaque.
  const bool alpha = mask && !mask->IsFull && mask->Bits == 8 && mask->Width == w && mask->Height == h;
  // One-bit output is tested first, so it takes no alpha even with a usable mask.
  Kind kind = oneBit ? Kind::Grey1 : params.SampleCount == 1 ? Kind::Palette : alpha ? Kind::Rgba : Kind::Rgb;

  // Palette and grey output map each pixel through the quantizer.
  std::array<TColorRec, 256> quantized{};
  std::unique_ptr<TPxQuantizer> quantizer;
  std::vector<png_color> plte;
  int depth = 8;
  if (kind == Kind::Palette) {
    // With alpha, one of the 256 entries is reserved for transparency: SampleBits 4 gives 16
    // colours, while 8 gives 256, cut to 255.
    const int colours = alpha ? std::min(1 << std::clamp(params.SampleBits, 1, 8), 255) : 256;
    quantizer = std::make_unique<TPxQuantizer>(src, quantized.data(), colours);
    // On a grey ramp the quantizer's index is itself written as the grey sample, so no palette is
    // needed. With alpha the palette stays, because its entry 0 carries the transparency.
    if (!alpha && quantizer->IsGreyRamp()) {
      kind = Kind::Grey;
      depth = params.SampleBits == 16 ? 16 : 8;
    } else if (alpha) {
      // Entry 0, the background colour, is the transparent one.
      const TColorRec& bg = params.PngBackgroundColor;
      plte.push_back(png_color{bg.r, bg.g, bg.b});
      for (int i = 0; i < colours; ++i) plte.push_back(png_color{quantized[i].r, quantized[i].g, quantized[i].b});
    } else {
      for (const TColorRec& c : quantized) plte.push_back(png_color{c.r, c.g, c.b});
    }
  }
  if (kind == Kind::Grey1) depth = 1;

  int colourType = PNG_COLOR_TYPE_RGB;
  switch (kind) {
    case Kind::Grey1:
    case Kind::Grey: colourType = PNG_COLOR_TYPE_GRAY; break;
    case Kind::Palette: colourType = PNG_COLOR_TYPE_PALETTE; break;
    case Kind::Rgba: colourType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case Kind::Rgb: break;
  }

  png_color_16 background{};
  const TColorRec& bg = params.PngBackgroundColor;
  if (kind == Kind::Palette) {
    background.index = alpha ? 0 : static_cast<png_byte>(quantizer->MapColor(Rgb(bg)));
  } else if (kind == Kind::Rgb || kind == Kind::Rgba) {
    background.red = bg.r;
    background.green = bg.g;
    background.blue = bg.b;
  }

  // Every row is built here, unfiltered, in the file's sample order.
  const int bytesPerSample = depth == 16 ? 2 : 1;
  // Also the distance the row filters look back, so it is 1 for packed one-bit rows and 2 for
  // 16-bit grey.
  const size_t bpp = kind == Kind::Rgba ? 4 : kind == Kind::Rgb ? 3 : static_cast<size_t>(bytesPerSample);
  // One-bit rows are padded to whole bytes: a width of 10 takes 2 bytes, against 30 for RGB.
  const size_t rowBytes = kind == Kind::Grey1 ? (static_cast<size_t>(w) + 7) / 8 : static_cast<size_t>(w) * bpp;
  std::vector<uint8_t> indexes(kind == Kind::Grey || kind == Kind::Palette ? static_cast<size_t>(w) : 0);
  TRowAccessScope readOnly(src, pxRowRead);
  // Captures locals by reference and shares the indexes scratch row, so it must run on one thread
  // at a time and not outlive this call. Adam7 asks for the same row once per pass, so a row must
  // come out the same each time.
  const TPngRowBuilder buildRow = [&](int32_t y, uint8_t* out) {
    const uint8_t* row = src.RowPointer(y);
    const uint8_t* a = alpha ? mask->MaskRow(y) : nullptr;
    uint8_t* idx = indexes.data();
    switch (kind) {
      case Kind::Grey1: std::memcpy(out, row, rowBytes); break;
      case Kind::Rgb:
        // The source holds blue, green, red; PNG wants red first.
        for (int32_t x = 0; x < w; ++x, row += 3, out += 3) out[0] = row[2], out[1] = row[1], out[2] = row[0];
        break;
      case Kind::Rgba:
        for (int32_t x = 0; x < w; ++x, row += 3, out += 4) out[0] = row[2], out[1] = row[1], out[2] = row[0], out[3] = a[x];
        break;
      case Kind::Palette:
        quantizer->MapRow(row, w, idx);
        if (alpha) {
          // Only a mask value of 255 keeps the colour, moved up by one past the transparent entry:
          // index 4 becomes 5, and the highest, 254, becomes 255, which still fits a byte.
          for (int32_t x = 0; x < w; ++x) out[x] = a[x] == 255 ? static_cast<uint8_t>(idx[x] + 1) : 0;
        } else {
          std::memcpy(out, idx, static_cast<size_t>(w));
        }
        break;
      case Kind::Grey:
        quantizer->MapRow(row, w, idx);
        if (depth == 16) {
          // Repeating the byte multiplies the sample by 257, so 255 becomes 65535 and the full
          // range is kept. Equal halves also make byte order irrelevant.
          for (int32_t x = 0; x < w; ++x) out[2 * x] = out[2 * x + 1] = idx[x];
        } else {
          std::memcpy(out, idx, static_cast<size_t>(w));
        }
        break;
    }
  };

  png_structp png = e.png;
  png_infop info = e.info;
  int passes = 1;
  const png_byte transparentEntry = 0;
  bool ok = Guarded(png, [&] {
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, colourType,
                 params.PngInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (kind == Kind::Palette) {
      png_set_PLTE(png, info, plte.data(), static_cast<int>(std::min<size_t>(plte.size(), 256)));
      // One tRNS value is enough: palette entries beyond the end of that chunk count as opaque.
      if (alpha) png_set_tRNS(png, info, &transparentEntry, 1, nullptr);
    }
    png_set_pHYs(png, info, PixelsPerMetre(params.ResolutionX), PixelsPerMetre(params.ResolutionY),
                 PNG_RESOLUTION_METER);
    // Matters only for rows that libpng writes itself, thus for Adam7; the banded path takes its
    // filter from FilterChoice.
    switch (params.PngFilter) {
      case 0: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE); break;
      case 1: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB); break;
      case 2: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH); break;
      default: break;
    }
    png_set_bKGD(png, info, &background);
    PutPngMetadata(png, info, params, w, h, colourType == PNG_COLOR_TYPE_GRAY);
    png_set_compression_level(png, std::clamp(params.PngCompression, 0, 9));
    // Sends the header chunks to the stream, so the settings above must come first and the banded
    // image data can follow directly.
    png_write_info(png, info);
    // Answers 7 for Adam7 and 1 otherwise; 100 interlaced rows therefore make 700 progress steps.
    passes = png_set_interlace_handling(png);
  });
  if (!ok) throw EPxPngException();

  pr.Begin(h * passes);
  if (passes == 1) {
    // The image data is packed here, in bands on several threads; libpng
    // wrote the chunks before it, and the end chunk is fixed.
    TPngImageData image;
    image.height = h;
    image.rowBytes = rowBytes;
    image.bpp = bpp;
    image.filter = FilterChoice(params.PngFilter, kind == Kind::Palette || depth < 8);
    image.level = std::clamp(static_cast<int>(params.PngCompression), 0, 9);
    if (!WritePngImageData(stream, image, buildRow, pr)) return;
    // An empty chunk: zero length, type and a checksum that never varies because there is no data.
    // png_write_end cannot write it here, since libpng has seen no image data and would raise an
    // error.
    static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    CheckedWrite(pr, stream, kEnd, sizeof kEnd);
    return;
  }
  // Adam7 goes through libpng, row by row for each pass.
  std::vector<uint8_t> built(rowBytes);
  // The row buffer is created outside the lambda, so a jump out of libpng does not skip its
  // destructor.
  ok = Guarded(png, [&] {
    for (int pass = 0; pass < passes && !pr.Aborted(); ++pass) {
      for (int32_t y = 0; y < h && !pr.Aborted(); ++y) {
        buildRow(y, built.data());
        // libpng picks the pixels of the current pass itself, so it must be given every full row
        // in every pass.
        png_write_row(png, built.data());
        pr.Step();
      }
    }
    if (!pr.Aborted()) png_write_end(png, nullptr);
  });
  if (!ok) throw EPxPngException();
}
