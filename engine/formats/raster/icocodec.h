// Windows icon (ICO) and cursor (CUR) codec: reads one image of the
// directory, writes multi-image icons.
#pragma once

#include <cstdint>
#include <memory>

class TPxStream;
class TPxBitmap;
class TPxMask;
class TIOParams;
struct TProgressRec;
struct TIcoSize;

// True when the stream at its position holds an icon (IsIco) or a cursor
// (IsCur) directory; the position is left unchanged.
bool IsIco(TPxStream& stream);
bool IsCur(TPxStream& stream);

// Reads image IcoImageIndex of an icon (a stream starting with "BM" is read
// as a bitmap) or image CurImageIndex of a cursor. The transparency goes to
// mask (8 bits) unless noMask; transparent pixels of palette images take
// IcoBackgroundColor / CurBackgroundColor. 1-bit images with a black and
// white palette load as px1bit, all others as px24bgr.
void ReadIco(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, bool noMask, std::unique_ptr<TPxMask>& mask,
             TProgressRec& progress, bool paramsOnly, int64_t dataSize);
void ReadCur(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, bool noMask, std::unique_ptr<TPxMask>& mask,
             TProgressRec& progress, bool paramsOnly, int64_t dataSize);

// Writes an icon of count images: image i is the buffer resized to
// sizes[i] (width, height) at bitCounts[i] bits (1, 4, 8, 32; 0 from
// SampleBits/SampleCount; anything else 24).
void WriteIco(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, const int32_t* bitCounts,
              const TIcoSize* sizes, int count, TProgressRec& progress);

// The bit depth a colour count stands for: k for 2^k, else one more than
// the number of the highest set bit (255 gives 8, 3 gives 2); 0 for 0.
int IcoDepthFromColours(uint32_t colours);
