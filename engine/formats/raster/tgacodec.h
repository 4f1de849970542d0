// Truevision Targa codec (TGA, TARGA, ICB, PIX, VDA, VST): colour-mapped,
// true-colour and grey images, uncompressed or run-length encoded, with the
// version 2.0 extension area and footer.
#pragma once

#include <cstdint>
#include <memory>

class TPxStream;
class TPxBitmap;
class TPxMask;
class TIOParams;
struct TProgressRec;

// True when the stream at its position holds a plausible Targa header and
// does not start like a PNM file; the position is left unchanged.
bool IsTga(TPxStream& stream);

// Reads the image at the stream position. dataSize is the number of bytes
// of the Targa data (0: to the end of the stream); the footer is looked for
// at its end. Images with 8 alpha bits (32-bit colour, 16-bit grey with
// alpha) hand their alpha back in mask unless noMask. 1-bit images whose
// palette is black and white load as px1bit, all others as px24bgr.
void ReadTga(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, bool noMask, std::unique_ptr<TPxMask>& mask,
             bool paramsOnly, TProgressRec& progress, int64_t dataSize);

// Writes the buffer (px24bgr or px1bit): 1 bit, 16 or 256 colours (a byte
// per pixel) when SampleCount is 1 (by SampleBits 1, 4, other), else 32 bits
// when alpha holds a value below 255, else 24 bits; run-length encoded (8 and 24 bits) when TgaCompressed. Always
// top-down, with extension area and footer.
void WriteTga(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, const TPxMask* alpha, TProgressRec& progress);
