#include "core/imagelimits.h"

#include <atomic>
#include <exception>
#include <new>

#include "core/decodebudget.h"
#include "core/progress.h"
#include "core/pxbitmap.h"

namespace {
std::atomic<int64_t> g_maxPixels{int64_t{1} << 30};

std::string Size(const TPxImageClaim& c) { return std::to_string(c.width) + " x " + std::to_string(c.height); }

// Bytes the buffer of the claim takes, or -1 when that overflows.
int64_t BufferBytes(const TPxImageClaim& c) {
  const int64_t bits = BitsPerPixel(c.pixelFormat);
  if (c.width <= 0 || c.height <= 0 || c.width > INT32_MAX || c.height > INT32_MAX || bits == 0) return -1;
  const int64_t rowBytes = (c.width * bits + 31) / 32 * 4;
  if (rowBytes > INT32_MAX || rowBytes > INT64_MAX / c.height) return -1;
  return rowBytes * c.height;
}

}  // namespace

int64_t PxAllowedBytesFor(int64_t bytesPresent) {
  const int64_t data = std::max<int64_t>(0, bytesPresent);
  if (data > (INT64_MAX - kPxAllocationFloor) / kPxBytesPerDataByte) return INT64_MAX;
  return kPxAllocationFloor + kPxBytesPerDataByte * data;
}

void SetPxMaxImagePixels(int64_t pixels) { g_maxPixels.store(pixels > 0 ? pixels : int64_t{1} << 30); }
int64_t PxMaxImagePixels() { return g_maxPixels.load(); }

std::string CheckImageClaim(const TPxImageClaim& c) {
  const std::string format = c.format && *c.format ? c.format : "image";
  if (!c.unsupported.empty()) return c.unsupported;
  const int64_t bytes = BufferBytes(c);
  if (bytes < 0) return "The " + format + " image size " + Size(c) + " is not valid";
  if (c.width > PxMaxImagePixels() / c.height)
    return "The " + format + " image is " + Size(c) + " pixels, more than the limit of " +
           std::to_string(PxMaxImagePixels()) + " pixels";
  if (c.bytesNeeded > 0 && c.bytesPresent < c.bytesNeeded && bytes > PxAllowedBytesFor(c.bytesPresent))
    return "The " + format + " file claims " + Size(c) + " pixels, far more than its " +
           std::to_string(std::max<int64_t>(0, c.bytesPresent)) + " bytes of data can hold";
  return {};
}

bool AllocateChecked(TPxBitmap& buffer, const TPxImageClaim& claim, TProgressRec& progress) {
  if (std::string why = CheckImageClaim(claim); !why.empty()) {
    progress.Fail(why);
    return false;
  }
  // Data that may end early must not make the process hold more than the
  // data justifies: such a buffer lives in a temporary file.
  // The decode's budget holds scratch as well: the buffer stays in memory
  // only when it fits what is left of it, and is then charged to it.
  const int64_t bytes = BufferBytes(claim);
  TPxDecodeBudget* budget = CurrentDecodeBudget();
  bool preferFile = bytes > PxAllowedBytesFor(claim.bytesPresent);
  if (budget && !preferFile) preferFile = !budget->Take(bytes);
  try {
    buffer.AllocateImage(static_cast<int32_t>(claim.width), static_cast<int32_t>(claim.height), claim.pixelFormat,
                         preferFile);
  } catch (const std::bad_alloc&) {
    buffer.ReleasePixels();
    progress.Fail("There is not enough memory for a " + Size(claim) + " image");
    return false;
  } catch (const std::exception& e) {
    buffer.ReleasePixels();
    progress.Fail(e.what());
    return false;
  }
  if (!buffer.StorageError().empty()) {
    progress.Fail(buffer.StorageError());
    return false;
  }
  return true;
}
