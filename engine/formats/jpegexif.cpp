#include "formats/jpegexif.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace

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
  // The thumbnail: the second directory, normally an old-style JPEG page.
  {
    TPxMemoryStream s(data, length);
    auto thumb = std::make_unique<TPxBitmap>();
    std::unique_ptr<TPxMask> mask;
    int32_t pages = 0;
    TIOParams second;
    second.TiffPageIndex = 1;
    bool thumbAborted = false;
    TProgressRec tp;
    tp.aborted = &thumbAborted;
    LoadTiffFromStream(*thumb, s, pages, true, true, true, mask, false, tp, second);
    if (!thumbAborted && thumb->HasPixels()) p.ExifThumbnail = std::move(thumb);
  }
  if (p.ResolutionX == 1 && p.ResolutionY == 1) {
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
  const int at = p.JpegMarkers.IndexOf(kApp1);
  if (at >= 0) {
    p.JpegMarkers.Replace(at, kApp1, s.Bytes().size(), s.Data());
  } else {
    p.JpegMarkers.Append(kApp1, s.Data(), s.Bytes().size());
  }
}
