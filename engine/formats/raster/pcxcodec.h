// PC Paintbrush (PCX) codec: 1-, 2-, 4- and 8-bit single-plane images,
// 1-bit images of two to four planes (8 and 16 colours) and 24-bit images
// as three 8-bit planes, run-length encoded or not.
#pragma once

#include <cstddef>
#include <cstdint>

class TPxStream;
class TPxBitmap;
class TIOParams;
struct TProgressRec;

// Reads the image at the stream position; dataSize is the number of bytes
// from the header to the end of the PCX data (0: to the end of the stream),
// and a 256-colour palette is taken from its last 768 bytes. 1-bit images
// of one plane load as px1bit (black and white, whatever the palette), the
// others as px24bgr.
void ReadPcx(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, bool paramsOnly, TProgressRec& progress,
             int64_t dataSize);

// Writes 1-, 4-, 8- (by SampleBits x SampleCount) or 24-bit images,
// run-length encoded when PcxCompressed.
void WritePcx(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, TProgressRec& progress);

// Run-length encodes count bytes taken from source[first], source[first +
// stride], ...; an odd count gets a byte 0 appended. output must hold
// 2 x (count + 1) bytes. Answers the bytes produced.
size_t EncodePcxLine(uint8_t* output, const uint8_t* source, size_t count, size_t stride, size_t first);
