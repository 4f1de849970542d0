/*
 * Reads and writes 1-bit WBMP images, whose rows are padded to whole bytes. Reading checks the
 * header and fills params, and stops there if only those are wanted; otherwise it gets the buffer
 * through AllocateChecked and reads each row straight into it. Writing sends two zero bytes, both
 * sizes and then the rows, from a 1-bit copy when the buffer has another format.
 */
#include "formats/raster/wbmpcodec.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "processing/rowhelpers.h"

namespace {

// A multi-byte integer; -1 when the stream ends inside it or it has more
// than 31 bits.
int64_t ReadMultiByte(TPxStream& s) {
  // Five groups of seven bits make 35, hence the 64-bit value and the range test at the end. The
  // bytes 81 00 in hex give 128.
  int64_t v = 0;
  for (int n = 0; n < 5; ++n) {
    const int c = s.ReadByte();
    if (c < 0) return -1;
    v = (v << 7) | (c & 0x7F);
    if (!(c & 0x80)) return v <= INT32_MAX ? v : -1;
  }
  return -1;
}

void PutMultiByte(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  // Groups come out lowest first and are sent highest first: 300 splits into 2C and 02 and is
  // written as 82 2C in hex. The loop runs at least once, so 0 still makes one byte.
  do {
    groups[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

}  // namespace

void ReadWbmp(TPxStream& s, TPxBitmap& buffer, TIOParams& params, bool paramsOnly, TProgressRec& pr) {
  const int type = s.ReadByte(), fixed = s.ReadByte();
  if (type < 0 || fixed < 0) return pr.Fail("The WBMP file is too short to hold a header");
  if (type != 0) return pr.Fail("WBMP files of type " + std::to_string(type) + " are not supported (only type 0)");
  if (fixed != 0) return pr.Fail("WBMP files with extension headers are not supported");
  const int64_t width = ReadMultiByte(s), height = ReadMultiByte(s);
  if (width <= 0 || height <= 0) return pr.Fail("The WBMP header has no valid width and height");
  params.SampleBits = 1;
  params.SampleCount = 1;
  params.ImageWidth = static_cast<int32_t>(width);
  params.ImageHeight = static_cast<int32_t>(height);
  params.SetResolutionX(DefaultResolution());
  params.SetResolutionY(DefaultResolution());
  params.ColorMap.clear();
  params.ColorMapCount = 0;
  if (paramsOnly) return;

  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  TPxImageClaim claim;
  claim.format = "WBMP";
  claim.width = width;
  claim.height = height;
  claim.pixelFormat = px1bit;
  claim.bytesPresent = std::max<int64_t>(0, s.Size() - s.Position());
  claim.bytesNeeded = static_cast<int64_t>(rowBytes) * height;
  if (!AllocateChecked(buffer, claim, pr)) return;
  // Keeps the pixels of the last byte and clears the padding: width 10 gives C0 in hex, while a
  // multiple of 8 gives FF because of the outer % 8.
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << ((8 - width % 8) % 8));
  pr.Begin(static_cast<int32_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    if (pr.Aborted()) break;
    uint8_t* row = buffer.RowPointer(y);
    if (!s.ReadExact(row, rowBytes)) {
      // A partly read row is cleared whole; the rows before it stay in the buffer.
      std::fill(row, row + rowBytes, 0);
      buffer.FlushRows();
      return pr.Fail("The WBMP file ends before its image is complete");
    }
    row[rowBytes - 1] &= lastMask;
    if (pr.callback) pr.callback(pr.sender, static_cast<int>(y * 100.0 / height));
  }
  buffer.FlushRows();
}

void WriteWbmp(TPxStream& s, TPxBitmap& buffer, TIOParams&, TProgressRec& pr) {
  const int32_t w = buffer.Width(), h = buffer.Height();
  if (w <= 0 || h <= 0) return pr.Fail("There is no image to save");
  std::unique_ptr<TPxBitmap> bits;
  if (buffer.PixelFormat() != px1bit) {
    bits = std::make_unique<TPxBitmap>();
    // The copy takes the conversion, so the caller's buffer keeps its format and colours.
    bits->CopyFrom(buffer);
    bits->ConvertPixelFormat(px1bit);
  }
  TPxBitmap& src = bits ? *bits : buffer;
  std::vector<uint8_t> header = {0, 0};
  PutMultiByte(header, static_cast<uint32_t>(w));
  PutMultiByte(header, static_cast<uint32_t>(h));
  if (!CheckedWrite(pr, s, header.data(), header.size())) return;
  const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
  TRowAccessScope readOnly(src, pxRowRead);
  for (int32_t y = 0; y < h; ++y) {
    if (pr.Aborted() || !CheckedWrite(pr, s, src.RowPointer(y), rowBytes)) return;
    if (pr.callback) pr.callback(pr.sender, static_cast<int>(y * 100.0 / h));
  }
}
