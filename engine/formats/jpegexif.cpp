#include "formats/jpegexif.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/decodebudget.h"
#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/tiff/tiffcodec.h"

namespace {

constexpr uint8_t kApp1 = 0xE1;
constexpr size_t kMaxMarker = 65533;  // payload bytes of one marker
const char kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

int FindExifMarker(const TIOParams& p) {
  for (int i = 0; i < p.JpegMarkers.Count(); ++i) {
    if (p.JpegMarkers.MarkerCode(i) != kApp1 || p.JpegMarkers.MarkerLength(i) < 6) continue;
    if (std::memcmp(p.JpegMarkers.MarkerData(i), kExifPrefix, 5) == 0) return i;
  }
  return -1;
}

uint32_t Read32(const uint8_t* at, bool little) {
  return little ? at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24
                : uint32_t{at[0]} << 24 | at[1] << 16 | at[2] << 8 | at[3];
}

// Whether the TIFF structure's first directory links to a second one that
// starts inside the block.
bool HasSecondDirectory(const uint8_t* data, size_t length) {
  if (length < 8) return false;
  const bool little = data[0] == 'I' && data[1] == 'I';
  if (!little && !(data[0] == 'M' && data[1] == 'M')) return false;
  const uint64_t first = Read32(data + 4, little);
  if (first + 2 > length) return false;
  const uint64_t entries = little ? data[first] | data[first + 1] << 8 : data[first] << 8 | data[first + 1];
  const uint64_t link = first + 2 + 12 * entries;
  if (link + 4 > length) return false;
  const uint64_t second = Read32(data + link, little);
  return second >= 8 && second + 2 <= length;
}

// Bytes of a buffer of width x height pixels: 1 bit for bilevel images,
// else 4 bytes (colour and alpha), rows padded to 4 bytes; -1 when that
// overflows.
int64_t ThumbnailBytes(int64_t width, int64_t height, bool bilevel) {
  if (width <= 0 || height <= 0) return -1;
  const int64_t rowBits = PxCheckedBytes(width, bilevel ? 1 : 32);
  if (rowBits < 0) return -1;
  return PxCheckedBytes((rowBits + 31) / 32 * 4, height);
}

}  // namespace

std::unique_ptr<TPxBitmap> DecodeExifThumbnail(const TIOParams& p, std::string* why) {
  std::string reason;
  std::unique_ptr<TPxBitmap> thumb;
  const std::vector<uint8_t>& block = p.ExifThumbnailBlock;
  if (block.empty()) {
    if (why) *why = "The EXIF data holds no thumbnail";
    return nullptr;
  }
  // Outside a decode the thumbnail gets a budget of its own, sized by the
  // bytes of its block.
  std::unique_ptr<TPxDecodeBudget> own;
  std::unique_ptr<TPxDecodeBudgetScope> scope;
  if (!CurrentDecodeBudget()) {
    own = std::make_unique<TPxDecodeBudget>(static_cast<int64_t>(block.size()));
    scope = std::make_unique<TPxDecodeBudgetScope>(*own);
  }
  bool aborted = false;
  TProgressRec pr;
  pr.aborted = &aborted;
  pr.message = &reason;
  // The second directory's header first: its size is judged before any
  // pixel is allocated or decoded.
  TIOParams second;
  second.TiffPageIndex = 1;
  std::unique_ptr<TPxMask> mask;
  int32_t pages = 0;
  {
    TPxMemoryStream s(block.data(), block.size());
    TPxBitmap none;
    LoadTiffFromStream(none, s, pages, true, true, true, mask, true, pr, second);
  }
  // A JPEG thumbnail states its size only in its own header, which the JPEG
  // reader judges against its data; a size the directory states is judged
  // here.
  if (!aborted && (second.ImageWidth != 0 || second.ImageHeight != 0)) {
    const bool bilevel = second.SampleBits * second.SampleCount <= 1;
    const int64_t bytes = ThumbnailBytes(second.ImageWidth, second.ImageHeight, bilevel);
    const int64_t left = CurrentDecodeBudget()->Left();
    if (bytes < 0 || bytes > left) {
      pr.Fail("The EXIF thumbnail claims " + std::to_string(second.ImageWidth) + " x " +
              std::to_string(second.ImageHeight) + " pixels, more than its " + std::to_string(block.size()) +
              " bytes of data can justify");
    }
  }
  if (!aborted) {
    TPxMemoryStream s(block.data(), block.size());
    thumb = std::make_unique<TPxBitmap>();
    LoadTiffFromStream(*thumb, s, pages, true, true, true, mask, false, pr, second);
    if (!aborted && !thumb->HasPixels()) pr.Fail("The EXIF thumbnail has no pixels");
  }
  if (aborted) {
    if (why) *why = reason.empty() ? "The EXIF thumbnail cannot be read" : reason;
    return nullptr;
  }
  return thumb;
}

void ReadJpegExif(TIOParams& p) {
  const int at = FindExifMarker(p);
  if (at < 0) return;
  const uint8_t* data = p.JpegMarkers.MarkerData(at) + 6;
  const size_t length = p.JpegMarkers.MarkerLength(at) - 6;
  bool aborted = false;
  std::string message;
  TProgressRec pr;
  pr.aborted = &aborted;
  pr.message = &message;
  TIOParams scratch;
  {
    TPxMemoryStream s(data, length);
    TPxBitmap none;
    std::unique_ptr<TPxMask> mask;
    int32_t pages = 0;
    LoadTiffFromStream(none, s, pages, true, true, true, mask, true, pr, scratch);
  }
  if (aborted) return;
  static_cast<TExifData&>(p) = static_cast<const TExifData&>(scratch);
  p.ExifPresent = true;
  // The thumbnail, normally an old-style JPEG page, is kept undecoded.
  if (HasSecondDirectory(data, length)) p.ExifThumbnailBlock.assign(data, data + length);
  // Unit 1 is EXIF's "no absolute unit": no resolution either.
  if (p.ResolutionX <= 1 && p.ResolutionY <= 1 && p.ExifResolutionUnit != 1) {
    const double factor = p.ExifResolutionUnit == 3 ? 2.54 : 1.0;
    const double rx = p.ExifResolutionX * factor, ry = p.ExifResolutionY * factor;
    const double keepX = p.ExifResolutionX, keepY = p.ExifResolutionY;
    if (rx >= 1) p.SetResolutionXFromReal(rx);
    if (ry >= 1) p.SetResolutionYFromReal(ry);
    p.ExifResolutionX = keepX;
    p.ExifResolutionY = keepY;
  }
}

void PutJpegExif(TIOParams& p) {
  if (!p.ExifPresent) return;
  TPxMemoryStream s;
  s.Write(kExifPrefix, 6);
  bool aborted = false;
  TProgressRec pr;
  pr.aborted = &aborted;
  SaveTiffToStream(s, nullptr, pr, p);
  if (aborted || s.Bytes().size() > kMaxMarker) return;
  const int at = FindExifMarker(p);
  if (at >= 0) {
    p.JpegMarkers.Replace(at, kApp1, s.Bytes().size(), s.Data());
  } else {
    p.JpegMarkers.Append(kApp1, s.Data(), s.Bytes().size());
  }
}
