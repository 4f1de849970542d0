// The EXIF side of TIFF: the TIFF tags that mirror EXIF fields, the EXIF
// IFD, and the EXIF-only structure the JPEG path stores in its APP1 block.
#pragma once

#include <cstdint>
#include <vector>

class TIOParams;
class TTiffDir;
class TTiffFile;
class TTiffTagList;

// Make, Model, Software, DateTime, Orientation, the resolution unit, the
// chromaticities, YCbCr fields and Copyright of a page.
void ReadTiffExifMainTags(const TTiffDir& dir, TIOParams& p);
// The EXIF IFD at offset (nothing when 0 or unreadable); sets ExifPresent.
void ReadTiffExifIfd(TTiffFile& f, uint32_t offset, TIOParams& p);

// Adds the EXIF fields of the record to a page's directory, with the EXIF
// IFD written to the stream at once and referenced by tag 34665.
void WriteTiffExifBlock(TTiffTagList& page, TTiffTagList& exifIfd, const TIOParams& p);
