/*
 * Turns a bitmap held in memory into a 32-bit Cairo surface. DecodeDib checks the stated size
 * first, joins header and separate bits into one stream for ReadBmp, then copies the decoded rows
 * pixel by pixel into the surface. Failure is a null result; the reader's message stays local.
 */
#include "platform/metafile/dibimage.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/raster/bmpcodec.h"

namespace {

// The top byte is made unsigned before the shift, since a set high bit would not fit an int. The
// cast back keeps the sign, which StatedSize needs for negative heights.
int64_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Width and height the header states, so that absurd bitmaps are refused
// before the reader allocates anything.
bool StatedSize(const uint8_t* h, size_t size, int64_t& w, int64_t& ht) {
  if (size < 12) return false;
  const int64_t headerSize = Le32(h);
  if (headerSize == 12) {
    w = h[4] | (h[5] << 8);
    ht = h[6] | (h[7] << 8);
  } else if (size >= 16) {
    w = Le32(h + 4);
    ht = Le32(h + 8);
    // A negative height marks rows stored top down. In 64 bits even -2147483648 can be negated.
    if (ht < 0) ht = -ht;
  } else {
    return false;
  }
  // 8192 x 4096 is exactly kMaxDibPixels and passes; 8192 x 4097 does not, though each side alone
  // is allowed.
  return w > 0 && ht > 0 && w <= 32767 && ht <= 32767 && w * ht <= kMaxDibPixels;
}

}  // namespace

TSurfaceRef DecodeDib(const uint8_t* header, size_t headerSize, const uint8_t* bits, size_t bitsSize) {
  int64_t w = 0, h = 0;
  if (!header || !StatedSize(header, headerSize, w, h)) return nullptr;
  // The reader wants one packed bitmap: header, colours, then the bits.
  std::vector<uint8_t> packed(header, header + headerSize);
  if (bits) packed.insert(packed.end(), bits, bits + bitsSize);
  TPxMemoryStream stream(packed.data(), packed.size());
  packed = {};
  TPxBitmap buffer;
  buffer.SetLocation(pxInMemory);
  TIOParams params;
  bool aborted = false;
  std::string message;
  TProgressRec progress;
  progress.aborted = &aborted;
  progress.message = &message;
  ReadBmp(stream, buffer, stream.Size(), true, false, progress, params);
  // A bitmap whose data ends early still shows what was decoded.
  if (!buffer.HasPixels()) return nullptr;
  const int32_t width = buffer.Width(), height = buffer.Height();
  TSurfaceRef surface = MakeSurfaceRef(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Cairo wants a flush before its pixel memory is written directly and mark_dirty afterwards.
  cairo_surface_flush(surface.get());
  uint8_t* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const bool mono = buffer.PixelFormat() == px1bit;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = buffer.RowPointer(y);
    uint8_t* dst = data + static_cast<size_t>(stride) * y;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t b, g, r;
      if (mono) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 7 - 2 = 5.
        b = g = r = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
      } else {
        b = src[3 * x];
        g = src[3 * x + 1];
        r = src[3 * x + 2];
      }
      // Cairo's pixel is a 32-bit word in the machine's own byte order, so it is built as a number
      // and copied whole.
      const uint32_t px = 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
      std::memcpy(dst + 4 * x, &px, 4);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}
