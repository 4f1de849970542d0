// BMP, DIB and RLE files: Windows and OS/2 device-independent bitmaps.
#pragma once

#include <cstdint>

class TPxStream;
class TPxBitmap;
class TIOParams;
struct TProgressRec;

// Reads one bitmap from the stream position. dataSize is the number of
// bytes the bitmap occupies when the caller knows it (0 when not). With
// noFileHeader the stream starts at the info header. With paramsOnly only
// the parameter record is filled. 1-bit files whose palette is black and
// white load as px1bit; every other file loads as px24bgr. Failures (bad
// header, truncated data, unsupported variants) set the abort flag with a
// message; pixels not decoded are black.
void ReadBmp(TPxStream& stream, TPxBitmap& buffer, int64_t dataSize, bool noFileHeader, bool paramsOnly,
             TProgressRec& progress, TIOParams& params);

// Writes the buffer (px24bgr or px1bit) as one complete bitmap at the
// stream position: depth from SampleBits/SampleCount, header from
// BmpVersion, RLE from BmpCompressed.
void WriteBmp(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, TProgressRec& progress);
