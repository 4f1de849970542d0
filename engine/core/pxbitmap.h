// TPxBitmap: the image buffer every reader fills, every writer reads and
// every processing operation changes. Pixels live in memory, in a
// temporary file behind a one-row window, or in a TPxPlatformBitmap; callers
// see the same row-by-row access in all three.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/pixelblock.h"
#include "core/pxdefs.h"
#include "core/tempstore.h"

class TPxMask;
class TPxPlatformBitmap;

// RowAccess flags for temporary-file storage.
enum : uint8_t { pxRowRead = 1, pxRowWrite = 2, pxRowReadWrite = 3 };

class TPxBitmap {
 public:
  TPxBitmap();
  ~TPxBitmap();
  TPxBitmap(const TPxBitmap&) = delete;
  TPxBitmap& operator=(const TPxBitmap&) = delete;

  int32_t Width() { Sync(); return width_; }
  int32_t Height() { Sync(); return height_; }
  int32_t BitCount() { Sync(); return bitCount_; }
  int32_t RowLength() { Sync(); return rowLength_; }
  TPixelFormat PixelFormat() { Sync(); return pixelFormat_; }
  TPxLocation Location() const { return location_; }
  // Chooses the storage kind for the next AllocateImage (pxInMemory or
  // pxTempFile); existing pixels are not moved (see ChangeLocation).
  void SetLocation(TPxLocation loc) { if (loc != pxTBitmap) location_ = loc; }
  bool HasPixels() const { return width_ > 0 && height_ > 0 && pixelFormat_ != pxNone; }

  // Discards the pixels and allocates width x height of the format; the
  // content is undefined. Sizes that are not positive allocate nothing.
  // With preferTempFile the pixels go to a temporary file whatever their
  // size (decoders use it for images their data may never fill). Clears
  // StorageError.
  void AllocateImage(int32_t width, int32_t height, TPixelFormat format, bool preferTempFile = false);
  // Address of row (0 = top). In temporary-file storage only the last row
  // handed out is valid (plus extra windows, below).
  uint8_t* RowPointer(int32_t row) {
    if (location_ == pxInMemory) return memory_.get() + static_cast<size_t>(rowLength_) * (height_ - 1 - row);
    return RowPointerSlow(row);
  }
  // A further row window that stays valid together with the current one
  // until the next RowPointer call (temporary-file storage); elsewhere the
  // row itself.
  uint8_t* ExtraRowPointer(int32_t row);
  // Writes back and frees every row window (temporary-file storage).
  void FlushRows();
  // Copies a whole row out of / into the buffer, whatever the storage.
  void ReadRow(int32_t row, uint8_t* dst);
  void WriteRow(int32_t row, const uint8_t* src);

  void ReleasePixels();
  // Converts to another pixel format (the alpha plane is not converted).
  void ConvertPixelFormat(TPixelFormat format);
  void CopyFrom(TPxBitmap& source);
  void CopyFrom(const TPxPlatformBitmap& source);
  void ChangeWidth(int32_t width);
  void ChangeHeight(int32_t height);
  // Canvas change; placements 0 left/top, 1 centre, 2 right/bottom.
  void ResizeCanvas(int32_t width, int32_t height, TColor fill, int32_t alphaFill, int hPlace, int vPlace);
  void CopyRectTo(TPxBitmap& dest, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
  // Every pixel set to value (px24bgr: a platform colour 0x00BBGGRR);
  // answers and stores IsFull.
  bool FillAll(double value);
  void FillArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value);
  void MoveArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t tx, int32_t ty, double fill);

  // The alpha plane, created (all 255) on first request; none on an alpha plane.
  TPxBitmap* AlphaPlane();
  bool HasAlphaPlane() const { return alpha_ != nullptr; }
  uint8_t AlphaAt(int32_t x, int32_t y);
  void DropAlphaPlane();
  void AlphaFromMask(const TPxMask* mask);

  // Uses an external bitmap as storage without owning it.
  void WrapPlatformBitmap(TPxPlatformBitmap* bitmap, bool releaseFirst);
  TPxPlatformBitmap* PlatformBitmap() { return platform_; }
  void ChangeLocation(TPxLocation loc);

  TColorRec* Palette() { return palette_.empty() ? nullptr : palette_.data(); }
  int32_t PaletteSize() const { return static_cast<int32_t>(palette_.size()); }

  bool IsAlphaPlane = false;
  bool IsFull = false;
  bool ExternalBitmap = false;
  int64_t MemoryThreshold;
  uint8_t BilevelMethod = 1;  // 0 ordered dither, 1 threshold at the mean grey
  uint8_t RowAccess = pxRowReadWrite;

  // Frees the storage and the row windows, keeping size and format numbers.
  void FreeStorage();

  // Why the temporary-file storage (of this buffer or its alpha plane)
  // failed; empty while it works. A failure spoils the pixels, so it stays
  // through conversions and copies made from this buffer and is cleared
  // only when a new image is allocated or the pixels are released.
  const std::string& StorageError() const;
  // Records a failure made elsewhere with this buffer's pixels (the first
  // reason is kept).
  void NoteStorageError(const std::string& why) {
    if (storeError_.empty()) storeError_ = why;
  }

 private:
  uint8_t* RowPointerSlow(int32_t row);
  void AllocateStorage(bool keepLocation);
  void ChangeSize(int32_t width, int32_t height);
  void SwapStorage(TPxBitmap& other) noexcept;
  bool PlaceInMemory(int64_t size);
  void StoreFailed(const char* action);
  void Sync();
  void RebuildRowTable();
  void SetFormatFields(int32_t width, int32_t height, TPixelFormat format);
  int64_t ImageBytes() const { return static_cast<int64_t>(rowLength_) * height_; }
  void CopyRowsFrom(TPxBitmap& src, int32_t rows, int32_t bytes);
  void FillRowValue(uint8_t* row, int32_t x1, int32_t x2, double value);

  int32_t width_ = 0, height_ = 0, bitCount_ = 0, rowLength_ = 0;
  TPixelFormat pixelFormat_ = pxNone;
  TPxLocation location_ = pxTempFile;
  std::vector<TColorRec> palette_;
  std::unique_ptr<TPxBitmap> alpha_;
  // Zeroed on allocation, so padding and pixels a reader leaves alone are
  // never garbage.
  TPxPixelBlock memory_;
  TPxFileBuffer file_;
  int64_t reserved_ = 0;  // bytes of the process memory budget this buffer holds
  bool preferFile_ = false;
  std::string storeError_;
  // Row windows of temporary-file storage.
  struct Window {
    int32_t row;
    std::unique_ptr<uint8_t[]> bytes;
  };
  Window current_{-1, nullptr};
  std::vector<Window> extra_;
  // Platform bitmap storage.
  TPxPlatformBitmap* platform_ = nullptr;
  std::unique_ptr<TPxPlatformBitmap> ownedPlatform_;
  std::vector<uint8_t*> rowTable_;
};

// Copies a 1-bit or 8-bit buffer (an alpha plane) into a mask.
void MaskFromAlpha(TPxBitmap& buffer, TPxMask& mask);
