// Icon and cursor images stored as PNG files inside the directory.
#pragma once

#include <cstdint>
#include <memory>

class TPxStream;
class TPxBitmap;
class TPxMask;
class TIOParams;
struct TProgressRec;

// True when the first 8 bytes of an image are the PNG signature.
bool IsIconPng(const uint8_t* first8);
// Reads the PNG image (of at most size bytes) at the stream position, with
// its transparency as the mask unless noMask.
void ReadIconPng(TPxStream& stream, int64_t size, TPxBitmap& buffer, TIOParams& params, bool noMask,
                 std::unique_ptr<TPxMask>& mask, bool paramsOnly, TProgressRec& progress);
