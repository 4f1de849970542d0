// The one size check every decoder runs before it allocates an image: sizes
// that overflow, images above the process-wide pixel limit, unsupported
// variants and data that cannot fill a meaningful part of the image are
// refused with a message before a byte is allocated.
#pragma once

#include <cstdint>
#include <string>

#include "core/pxdefs.h"

class TPxBitmap;
struct TProgressRec;

// What a decoder is about to allocate, and what its data can give.
struct TPxImageClaim {
  const char* format = "";        // for messages: "BMP"
  int64_t width = 0, height = 0;  // as the file states them
  TPixelFormat pixelFormat = pxNone;  // the buffer's format
  // Bytes of image data the stream still holds from where the pixels start.
  int64_t bytesPresent = 0;
  // The fewest bytes a complete image of this size can take in this
  // encoding (uncompressed: every row; 0 when no bound is known). Fewer
  // present means the data certainly ends early.
  int64_t bytesNeeded = 0;
  // Non-empty: the file is a variant the decoder cannot read; the message.
  std::string unsupported;
};

// The largest image any decoder allocates, in pixels (default 2^30).
void SetPxMaxImagePixels(int64_t pixels);
int64_t PxMaxImagePixels();

// Memory a refused or early-ending file may make the process hold:
// kPxAllocationFloor plus kPxBytesPerDataByte for each byte of data.
constexpr int64_t kPxAllocationFloor = int64_t{64} << 20;
constexpr int64_t kPxBytesPerDataByte = 48;
// That amount for a file of bytesPresent bytes.
int64_t PxAllowedBytesFor(int64_t bytesPresent);

// Checks the claim and allocates the buffer. On refusal nothing is
// allocated, the progress record is failed with the reason and the answer
// is false. A buffer larger than the data could justify if it ended early
// is placed in temporary-file storage, so that a short file never holds
// more memory than the floor plus 48 bytes per data byte.
bool AllocateChecked(TPxBitmap& buffer, const TPxImageClaim& claim, TProgressRec& progress);

// The checks alone, without allocating: the refusal message, or empty.
std::string CheckImageClaim(const TPxImageClaim& claim);
