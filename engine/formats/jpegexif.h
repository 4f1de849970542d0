// The EXIF side of a JPEG load and save: the APP1 "Exif" block is a TIFF
// structure, read through the TIFF reader into the record's EXIF fields
// and thumbnail, and rebuilt by the TIFF writer from those fields.
#pragma once

#include <memory>
#include <string>

class TIOParams;
class TPxBitmap;

// After a JPEG load: parses the first APP1 marker of JpegMarkers that
// starts with "Exif" and a zero byte into the EXIF fields (ExifPresent
// set), and keeps the block in ExifThumbnailBlock when it has a second
// directory (the thumbnail), without decoding it; when the JFIF density
// gave no resolution (0, or 1 x 1), the resolution comes from the EXIF
// fields that hold one (x 2.54 for centimetres, truncated). A block that does not parse leaves the record
// as the JPEG reader filled it.
void ReadJpegExif(TIOParams& params);

// Decodes the thumbnail kept by ReadJpegExif: null, with the reason in
// *why when given, when there is none or it cannot be read. It is charged
// to the decode budget of this thread, or to one sized by the block when
// called outside a decode; a thumbnail claiming more pixels than that
// allows is refused before anything is allocated.
std::unique_ptr<TPxBitmap> DecodeExifThumbnail(const TIOParams& params, std::string* why = nullptr);

// Before a JPEG save with ExifPresent and no EXIF block: replaces the APP1
// "Exif" marker (or adds one) with "Exif", 0, 0 and an EXIF-only TIFF structure written from the
// record's fields. A structure too large for one marker is left out.
void PutJpegExif(TIOParams& params);
