// Portable anymap codec: reads PBM, PGM and PPM in their plain (P1-P3) and
// raw (P4-P6) forms, writes the raw ones. Header comments travel through
// PnmComments in both directions.
#pragma once

class TPxStream;
class TPxBitmap;
class TIOParams;
struct TProgressRec;

// True when the stream at its position starts a PBM/PGM/PPM header with a
// positive width and height; the position is left unchanged.
bool IsPnm(TPxStream& stream);

// Reads one image from the stream position: bilevel files load as px1bit,
// grey and colour files as px24bgr. Samples of any maximum (up to 65535,
// two bytes each above 255) are scaled to 0..255. Failures set the abort
// flag with a message.
void ReadPnm(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, bool paramsOnly, TProgressRec& progress);

// Writes P4 for a 1-bit image (SampleBits/SampleCount 1/1 or a px1bit
// buffer), P5 (grey levels) for 8/1, P6 otherwise.
void WritePnm(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, TProgressRec& progress);
