// TIFF pages whose layout the engine's own reader does not decode (other
// compressions, odd bit depths, signed or 16-bit CMYK samples, YCbCr,
// BigTIFF...) read through libtiff, behind the same decode budget and image
// size check as every other decoder.
#pragma once

#include <cstdint>
#include <memory>

class TPxStream;
class TPxBitmap;
class TPxMask;
class TIOParams;
struct TProgressRec;

struct TTiffLibPage {
  int64_t base = 0;          // where the TIFF structure starts in the stream
  int32_t index = 0;         // the page (directory) to read
  bool noAlpha = false;      // no alpha mask even when the page has alpha
  bool paramsOnly = false;   // fill the record, decode nothing
  // Fill the basic fields of the record (size, samples, compression,
  // resolution, page count) from libtiff: for files the own reader could
  // not even walk (BigTIFF). Otherwise the record keeps what the own
  // reader stored.
  bool fillParams = false;
};

// Reads the page into buffer (px24bgr, allocated through AllocateChecked)
// and its alpha, when the page has extra samples marked as alpha and
// noAlpha is off, into mask. Answers the mask filled (null when none).
// pageCount receives libtiff's count of directories when fillParams is
// set. What libtiff refuses ends in the abort flag with libtiff's reason;
// warnings that mean the picture is damaged become a warning of the load.
TPxMask* LoadTiffPageWithLibtiff(TPxBitmap& buffer, TPxStream& stream, const TTiffLibPage& page,
                                 std::unique_ptr<TPxMask>& mask, int32_t& pageCount, TProgressRec& pr,
                                 TIOParams& params);
