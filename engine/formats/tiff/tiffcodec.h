// TIFF files: one page of a classic TIFF (either byte order) into the image
// buffer with its metadata, and a single-page little-endian TIFF written
// from the buffer (or an EXIF-only structure for JPEG APP1 blocks).
#pragma once

#include <cstdint>
#include <memory>

class TPxStream;
class TPxBitmap;
class TPxMask;
class TIOParams;
struct TProgressRec;

// Reads page TiffPageIndex. pageCount (and TiffImageCount) receive the
// number of IFDs in the chain. allowEmpty lets a page without width or
// height pass (the EXIF thumbnail page); noAlpha suppresses the alpha
// mask; relativeOffsets takes offsets from the stream position instead of
// the stream's start. With paramsOnly only the record is filled. Bad,
// cut-off or unsupported data sets the abort flag with a message.
void LoadTiffFromStream(TPxBitmap& buffer, TPxStream& stream, int32_t& pageCount, bool allowEmpty, bool noAlpha,
                        bool relativeOffsets, std::unique_ptr<TPxMask>& mask, bool paramsOnly,
                        TProgressRec& progress, TIOParams& params);

// Writes the buffer (px1bit or px24bgr; none for an EXIF-only structure)
// as a single-page TIFF at the stream position, choosing layout,
// photometric and compression from the record and writing the decisions
// back into it. Answers the number of pages written (1).
int32_t SaveTiffToStream(TPxStream& stream, TPxBitmap* buffer, TProgressRec& progress, TIOParams& params);
