#include "formats/libs/pngcodec.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/decodebudget.h"
#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "formats/meta/pngmeta.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"

namespace {

// libpng refuses larger sides before anything is allocated; the pixel count
// itself is checked with the image allocation.
constexpr png_uint_32 kMaxSide = 1u << 24;
// Ancillary chunks libpng keeps in memory: their number and the size of one.
constexpr png_uint_32 kChunkCacheMax = 128;
constexpr png_alloc_size_t kChunkMallocMax = png_alloc_size_t{8} << 20;

// Ancillary chunks this reader has no use for (gamma, plain text, time,
// histograms, offsets...). libpng skips them unread, so a chunk that
// claims a huge length costs no memory. Besides PLTE, tRNS, bKGD and pHYs
// only the metadata chunks are read (eXIf, iCCP, iTXt), each bounded by
// the chunk size limit and charged to the decode budget.
constexpr png_byte kIgnoredChunks[] = {
    'c', 'H', 'R', 'M', '\0', 'g', 'A', 'M', 'A', '\0', 'h', 'I', 'S', 'T', '\0',
    'o', 'F', 'F', 's', '\0', 'p', 'C', 'A', 'L', '\0',
    's', 'B', 'I', 'T', '\0', 's', 'C', 'A', 'L', '\0', 's', 'P', 'L', 'T', '\0', 's', 'R', 'G', 'B', '\0',
    't', 'E', 'X', 't', '\0', 't', 'I', 'M', 'E', '\0', 'z', 'T', 'X', 't', '\0',
};

// A zlib stream gives at most 258 bytes for a 2-bit code (a length and a
// distance code of one bit each in a dynamic block): fewer compressed
// bytes than 1/1032 of the filtered rows cannot hold the whole image.
constexpr int64_t kMaxDeflateRatio = 1032;

// What the libpng callbacks reach: the stream, libpng's first complaint
// and first warning, and whether the decode budget refused a block.
struct ReadContext {
  TPxStream* stream = nullptr;
  char error[200] = {};
  char warning[200] = {};
  png_alloc_size_t refusedBytes = 0;
};

void OnError(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<ReadContext*>(png_get_error_ptr(png));
  if (ctx && !ctx->error[0]) std::snprintf(ctx->error, sizeof ctx->error, "%s", message);
  png_longjmp(png, 1);
}
// libpng warns when it repairs or drops something (a damaged ancillary
// chunk, extra data); the load then succeeds with a warning.
void OnWarning(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<ReadContext*>(png_get_error_ptr(png));
  if (ctx && !ctx->warning[0]) std::snprintf(ctx->warning, sizeof ctx->warning, "%s", message);
}

// libpng's memory comes from the decode budget.
png_voidp OnMalloc(png_structp png, png_alloc_size_t bytes) {
  void* block = BudgetMalloc(bytes);
  if (!block) {
    auto* ctx = static_cast<ReadContext*>(png_get_mem_ptr(png));
    if (ctx && !ctx->refusedBytes) ctx->refusedBytes = bytes;
  }
  return block;
}
void OnFree(png_structp, png_voidp block) { BudgetFree(block); }

void OnRead(png_structp png, png_bytep data, size_t length) {
  auto* ctx = static_cast<ReadContext*>(png_get_io_ptr(png));
  // A short read would leave libpng decoding stale bytes: it is an error.
  if (ctx->stream->Read(data, length) != length) png_error(png, "the file ends before its last chunk");
}

int DpiFromPixelsPerMetre(png_uint_32 ppm) {
  const double dpi = std::nearbyint(ppm / 100.0 * 2.54);
  return dpi >= 1 && dpi < 2147483647.0 ? static_cast<int>(dpi) : DefaultResolution();
}

// A sample of the given bit depth scaled to 8 bits.
uint8_t To8(png_uint_16 v, int depth) {
  if (depth == 16) return static_cast<uint8_t>(v >> 8);
  if (depth >= 8) return static_cast<uint8_t>(v);
  const int max = (1 << depth) - 1;
  return static_cast<uint8_t>(std::min<int>(v, max) * 255 / max);
}

// The libpng objects and the memory the decode uses, kept outside the frame
// that libpng may long-jump into so that nothing is skipped on the way.
struct Decoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ReadContext ctx;
  TPxScratch<uint8_t> wide;  // one BGRA row for images with alpha
  bool rowsDone = false;     // every row was read; only the closing chunks were left
  ~Decoder() { png_destroy_read_struct(&png, &info, nullptr); }
};

enum class Shape { Bilevel, InvertedBilevel, Colour };

// Runs the whole decode; answers false when libpng raised an error (the
// reason is in d.ctx.error). Only plain values live in this frame.
bool Decode(Decoder& d, TPxBitmap& buffer, TIOParams& params, bool reportBackground, std::unique_ptr<TPxMask>& mask,
            bool paramsOnly, TProgressRec& pr) {
  png_structp png = d.png;
  png_infop info = d.info;
  if (setjmp(png_jmpbuf(png))) return false;

  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_cache_max(png, kChunkCacheMax);
  png_set_chunk_malloc_max(png, kChunkMallocMax);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                              static_cast<int>(sizeof kIgnoredChunks / 5));
  png_read_info(png, info);
  ReadPngMetadata(png, info, params);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
  const bool grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  png_colorp plte = nullptr;
  int plteCount = 0;
  if (palette) png_get_PLTE(png, info, &plte, &plteCount);

  if (reportBackground) {
    png_color_16p bg = nullptr;
    if (png_get_bKGD(png, info, &bg) && bg) {
      if (palette) {
        if (bg->index < plteCount) {
          const png_color& c = plte[bg->index];
          params.PngBackgroundColor = TColorRec{c.blue, c.green, c.red};
        }
      } else if (grey) {
        const uint8_t v = To8(bg->gray, depth);
        params.PngBackgroundColor = TColorRec{v, v, v};
      } else {
        params.PngBackgroundColor = TColorRec{To8(bg->blue, depth), To8(bg->green, depth), To8(bg->red, depth)};
      }
    }
  }

  // 1-bit black-and-white files stay 1-bit; transparency or other colours
  // take the colour path through the palette.
  Shape shape = Shape::Colour;
  if (depth == 1 && !hasTrns) {
    if (grey) {
      shape = Shape::Bilevel;
    } else if (plteCount == 2) {
      auto is = [&](int i, uint8_t v) { return plte[i].red == v && plte[i].green == v && plte[i].blue == v; };
      if (is(0, 0) && is(1, 255)) shape = Shape::Bilevel;
      if (is(0, 255) && is(1, 0)) shape = Shape::InvertedBilevel;
    }
  }
  const bool wantAlpha = !reportBackground;
  if (shape == Shape::Colour) {
    if (palette) png_set_palette_to_rgb(png);
    if (grey && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (hasTrns && wantAlpha) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (grey) png_set_gray_to_rgb(png);
    if (!wantAlpha) png_set_strip_alpha(png);
    png_set_bgr(png);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  params.ImageWidth = static_cast<int32_t>(width);
  params.ImageHeight = static_cast<int32_t>(height);
  params.SampleBits = depth;
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: params.SampleCount = 2; break;
    case PNG_COLOR_TYPE_RGB: params.SampleCount = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: params.SampleCount = 4; break;
    default: params.SampleCount = 1; break;
  }
  png_uint_32 ppmX = 0, ppmY = 0;
  int unit = 0;
  const bool phys = png_get_pHYs(png, info, &ppmX, &ppmY, &unit) && unit == PNG_RESOLUTION_METER;
  params.SetResolutionX(phys ? DpiFromPixelsPerMetre(ppmX) : DefaultResolution());
  params.SetResolutionY(phys ? DpiFromPixelsPerMetre(ppmY) : DefaultResolution());
  params.ColorMap.clear();
  params.ColorMapCount = 0;
  if (palette) {
    for (int i = 0; i < plteCount; ++i) params.ColorMap.push_back(TColorRec{plte[i].blue, plte[i].green, plte[i].red});
    params.ColorMapCount = plteCount;
  }
  params.PngInterlaced = interlace != PNG_INTERLACE_NONE;
  if (paramsOnly) return true;

  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  TPxImageClaim claim;
  claim.format = "PNG";
  claim.width = w;
  claim.height = h;
  claim.pixelFormat = shape == Shape::Colour ? px24bgr : px1bit;
  claim.bytesPresent = std::max<int64_t>(0, d.ctx.stream->Size() - d.ctx.stream->Position());
  // The filtered rows as the file stores them: a filter byte and the packed
  // samples of each row.
  const int64_t fileRowBytes = (static_cast<int64_t>(width) * depth * params.SampleCount + 7) / 8;
  claim.bytesNeeded = PxPlaneBytes(fileRowBytes + 1, height) / kMaxDeflateRatio;
  if (!AllocateChecked(buffer, claim, pr)) return true;
  const int channels = png_get_channels(png, info);
  TPxMask* alpha = nullptr;
  if (channels == 4) {
    if (!mask) mask = std::make_unique<TPxMask>();
    if (!mask->AllocateForDecode(w, h, 8, pr) || !d.wide.Allocate(int64_t{4} * w, pr, "a PNG row")) {
      mask.reset();
      return true;
    }
    mask->FillMask(255);
    alpha = mask.get();
  } else {
    mask.reset();
  }

  pr.Begin(h * passes);
  uint8_t* wide = d.wide.data();
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = buffer.RowPointer(y);
      if (!alpha) {
        png_read_row(png, row, nullptr);
      } else {
        uint8_t* a = alpha->MaskRow(y);
        // Later passes fill in pixels between those of earlier ones: the
        // row starts from what the earlier passes left.
        if (pass > 0) {
          for (int32_t x = 0; x < w; ++x) {
            std::memcpy(wide + 4 * x, row + 3 * x, 3);
            wide[4 * x + 3] = a[x];
          }
        }
        png_read_row(png, wide, nullptr);
        bool opaque = true;
        for (int32_t x = 0; x < w; ++x) {
          std::memcpy(row + 3 * x, wide + 4 * x, 3);
          a[x] = wide[4 * x + 3];
          opaque &= a[x] == 255;
        }
        if (!opaque) alpha->IsFull = false;
      }
      pr.Step();
      if (pr.Aborted()) return true;
    }
  }
  if (shape == Shape::InvertedBilevel) {
    const size_t bytes = (static_cast<size_t>(w) + 7) / 8;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = buffer.RowPointer(y);
      for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
  }
  d.rowsDone = true;
  png_read_end(png, info);
  ReadPngMetadata(png, info, params);  // chunks after the image data
  return true;
}

}  // namespace

bool IsPngStream(TPxStream& stream) {
  uint8_t head[8];
  const size_t got = stream.Read(head, sizeof head);
  stream.Seek(-static_cast<int64_t>(got), soCurrent);
  return got == sizeof head && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
}

void LoadPngFromStream(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, bool reportBackground,
                       std::unique_ptr<TPxMask>& mask, bool paramsOnly, TProgressRec& pr) {
  Decoder d;
  d.ctx.stream = &stream;
  d.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &d.ctx, OnError, OnWarning, &d.ctx, OnMalloc, OnFree);
  if (!d.png) return pr.Fail("The PNG library could not be started");
  d.info = png_create_info_struct(d.png);
  if (!d.info) return pr.Fail("The PNG library could not be started");
  png_set_read_fn(d.png, &d.ctx, OnRead);
  const bool ok = Decode(d, buffer, params, reportBackground, mask, paramsOnly, pr);
  if (buffer.HasPixels()) buffer.FlushRows();
  if (ok) {
    if (d.ctx.warning[0] && !pr.Aborted()) pr.Warn(std::string("The PNG file is damaged; libpng repaired it: ") + d.ctx.warning);
    return;
  }
  if (d.ctx.refusedBytes)
    return pr.Fail("The PNG file makes the PNG library ask for " + std::to_string(d.ctx.refusedBytes) +
                   " bytes, more than its data can justify");
  // The picture is whole; only what follows the image data is missing or bad.
  if (d.rowsDone && !pr.Aborted())
    return pr.Warn(std::string("The PNG file ends or is damaged after its image data: ") + d.ctx.error);
  pr.Fail(std::string("The PNG file cannot be read: ") + d.ctx.error);
}
