// Wireless bitmap (WBMP type 0): an uncompressed 1-bit image whose width
// and height are stored as multi-byte integers (7 bits a byte, the top bit
// set on every byte but the last).
#pragma once

class TPxStream;
class TPxBitmap;
class TIOParams;
struct TProgressRec;

// Reads the image at the stream position into a px1bit buffer.
void ReadWbmp(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, bool paramsOnly, TProgressRec& progress);
// Writes the buffer (a 1-bit copy of a colour buffer) at its full size.
void WriteWbmp(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, TProgressRec& progress);
