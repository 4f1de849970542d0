/*
 * Keeps an image's rows in memory, in a temporary file or in a platform bitmap, and fills, copies
 * and resizes them through the same row pointers. Format fields are set first, then
 * AllocateStorage picks the place, and RowPointerSlow brings file rows into a window. Edits made
 * in a window reach the file in FlushRows, and only while RowAccess includes writing, so pending
 * rows must be flushed before the access changes. Resizing and relocating swap the storage into a
 * local bitmap and copy back from it. The alpha plane is another such bitmap.
 */
#include "core/pxbitmap.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "core/platformbitmap.h"
#include "core/pxerror.h"
#include "core/pxmask.h"
#include "core/sysmemory.h"

TPxBitmap::TPxBitmap() : MemoryThreshold(EffectiveMemoryThreshold()) {}

TPxBitmap::~TPxBitmap() { ReleasePixels(); }

// ---- storage ----

void TPxBitmap::SetFormatFields(int32_t width, int32_t height, TPixelFormat format) {
  width_ = width;
  height_ = height;
  pixelFormat_ = format;
  bitCount_ = BitsPerPixel(format);
  // This sets the description only and allocates nothing. A negative width counts as zero for the
  // row length.
  rowLength_ = RowBytes(std::max(width, 0), bitCount_);
}

// Exchanges the pixels with all that describes them, including pending file windows. The alpha
// plane, storeError_, MemoryThreshold and IsFull stay with their objects, so callers deal with
// those themselves.
void TPxBitmap::SwapStorage(TPxBitmap& o) noexcept {
  std::swap(width_, o.width_);
  std::swap(height_, o.height_);
  std::swap(bitCount_, o.bitCount_);
  std::swap(rowLength_, o.rowLength_);
  std::swap(pixelFormat_, o.pixelFormat_);
  std::swap(location_, o.location_);
  std::swap(palette_, o.palette_);
  memory_.Swap(o.memory_);
  std::swap(reserved_, o.reserved_);
  file_.Swap(o.file_);
  std::swap(current_, o.current_);
  std::swap(extra_, o.extra_);
  std::swap(platform_, o.platform_);
  std::swap(ownedPlatform_, o.ownedPlatform_);
  std::swap(rowTable_, o.rowTable_);
  std::swap(ExternalBitmap, o.ExternalBitmap);
  std::swap(RowAccess, o.RowAccess);
}

// Drops the pixels without flushing pending rows. Size, format and location stay, and an external
// platform bitmap remains attached so that AllocateImage can reshape it.
void TPxBitmap::FreeStorage() {
  current_ = Window{-1, nullptr};
  extra_.clear();
  memory_.Release();
  // Gives the bytes back to the process budget; zeroing reserved_ keeps a second call from
  // returning them twice.
  if (reserved_) ReleaseImageMemory(reserved_);
  reserved_ = 0;
  file_.Close();
  if (location_ == pxTBitmap && !ExternalBitmap) {
    ownedPlatform_.reset();
    platform_ = nullptr;
  }
  rowTable_.clear();
}

// Empties the buffer completely. An external bitmap is only detached, never destroyed, since it
// belongs to the caller.
void TPxBitmap::ReleasePixels() {
  FreeStorage();
  if (location_ == pxTBitmap && ExternalBitmap) {
    platform_ = nullptr;
    ExternalBitmap = false;
    location_ = pxInMemory;
  }
  palette_.clear();
  alpha_.reset();
  width_ = height_ = rowLength_ = bitCount_ = 0;
  storeError_.clear();
}

const std::string& TPxBitmap::StorageError() const {
  if (storeError_.empty() && alpha_) return alpha_->StorageError();
  return storeError_;
}

// The first failure of the temporary file is kept with its cause; rows read
// after it come back zero and writes are lost, so the pixels are spoilt.
void TPxBitmap::StoreFailed(const char* action) {
  // errno is saved before anything else can overwrite it. Only the first failure is recorded, and
  // zero is reported as a file that ended early.
  const int err = errno;
  if (!storeError_.empty()) return;
  storeError_ = std::string("Cannot ") + action + " the temporary file: " +
                (err ? std::strerror(err) : "it ended early");
}

// Row lengths are int32: a width whose padded row would not fit cannot be
// held (RowBytes would wrap to a short row that the pixels overrun). It is
// refused as out of memory before anything is released.
static void RefuseUnrepresentableRow(int32_t width, TPixelFormat format) {
  // The sum is done in 64 bits: a px24bgr width of 1000000000 needs 3000000000 bytes a row, above
  // INT32_MAX, and is refused.
  if ((static_cast<int64_t>(width) * BitsPerPixel(format) + 31) / 32 * 4 > INT32_MAX) throw std::bad_alloc();
}

// Discards the present content and allocates anew. A wrapped external bitmap stays attached and
// keeps its alpha plane, while other storage is freed first, which returns its share of the budget
// before the new size is requested.
void TPxBitmap::AllocateImage(int32_t width, int32_t height, TPixelFormat format, bool preferTempFile) {
  RefuseUnrepresentableRow(width, format);
  storeError_.clear();
  bool wrapped = location_ == pxTBitmap && ExternalBitmap;
  if (!wrapped) {
    FreeStorage();
    alpha_.reset();
  } else {
    rowTable_.clear();
  }
  palette_.clear();
  SetFormatFields(width, height, format);
  preferFile_ = preferTempFile;
  AllocateStorage(false);
  preferFile_ = false;
}

// Takes the size from the process budget when it fits.
bool TPxBitmap::PlaceInMemory(int64_t size) {
  // Only the budget is reserved here; the memory itself is taken later by memory_.Allocate.
  // reserved_ remembers the amount for FreeStorage.
  if (!ReserveImageMemory(size)) return false;
  reserved_ = size;
  return true;
}

// Expects the format fields to be set and the old storage to be gone. With keepLocation the
// current location_ is a request to honour; otherwise size and threshold decide. An empty image
// gets no storage.
void TPxBitmap::AllocateStorage(bool keepLocation) {
  if (width_ <= 0 || height_ <= 0 || pixelFormat_ == pxNone) return;
  if (pixelFormat_ == px8pal) palette_.assign(256, TColorRec{});
  int64_t size = ImageBytes();
  // A size equal to the threshold moves nothing. With a threshold of 1000, a file image of 999
  // bytes goes to memory and a memory image of 1001 bytes goes to a file.
  if (!keepLocation) {
    if (preferFile_) location_ = pxTempFile;
    else if (location_ == pxTempFile && size < MemoryThreshold) location_ = pxInMemory;
    else if (location_ == pxInMemory && size > MemoryThreshold) location_ = pxTempFile;
  }
  // Memory is taken only within the process budget; what does not fit goes
  // to a temporary file.
  bool reserved = false;
  if (location_ == pxInMemory) {
    reserved = PlaceInMemory(size);
    if (!reserved && !keepLocation) location_ = pxTempFile;
  }
  if (location_ == pxTempFile) {
    if (file_.Create(size)) return;
    // Saved at once, because the reservation below could change errno before the message is built.
    const int err = errno;
    // No temporary file: memory instead, as long as the budget allows.
    if (!PlaceInMemory(size))
      throw EPxError(std::string("Cannot create the temporary file for a ") + std::to_string(width_) + " x " +
                     std::to_string(height_) + " image: " + std::strerror(err));
    reserved = true;
    location_ = pxInMemory;
  }
  if (location_ == pxInMemory) {
    // On failure the reservation is returned and reserved_ cleared, so that FreeStorage does not
    // give it back a second time.
    if (!memory_.Allocate(static_cast<size_t>(size))) {
      if (reserved) ReleaseImageMemory(size);
      reserved_ = 0;
      throw std::bad_alloc();
    }
    return;
  }
  if (location_ == pxTBitmap) {
    if (pixelFormat_ == px32f) throw EPxError("px32f pixel format not allowed when Location=pxTBitmap");
    // A platform bitmap has no 16-bit format, so the buffer becomes px8grey; callers must read
    // pixelFormat_ again after allocating.
    if (pixelFormat_ == px16grey) SetFormatFields(width_, height_, px8grey);
    int bits = bitCount_;
    // A wrapped bitmap already fills platform_ and is reshaped in place; an owned one is created
    // only when there is none.
    if (!platform_) {
      ownedPlatform_ = std::make_unique<TPxPlatformBitmap>();
      platform_ = ownedPlatform_.get();
    }
    platform_->SetFormat(width_, height_, bits);
    if (bits == 8) platform_->PaletteCount = 256;
    RebuildRowTable();
  }
}

// The table holds raw pointers into the platform bitmap's pixels, so it has to be rebuilt after
// each SetFormat or Resize.
void TPxBitmap::RebuildRowTable() {
  rowTable_.clear();
  if (!platform_) return;
  rowTable_.reserve(platform_->Height());
  for (int32_t r = 0; r < platform_->Height(); ++r) rowTable_.push_back(platform_->ScanLine(r));
}

// Adopts the size and bit count of a platform bitmap that was reshaped from outside. Eight bits
// mean grey in an alpha plane and palette indexes elsewhere, and the alpha plane is resized to
// match.
void TPxBitmap::Sync() {
  if (location_ != pxTBitmap || !platform_) return;
  int bits = platform_->Bits();
  if (platform_->Width() == width_ && platform_->Height() == height_ && bits == bitCount_) return;
  TPixelFormat fmt = bits == 1 ? px1bit : bits == 8 ? (IsAlphaPlane ? px8grey : px8pal) : px24bgr;
  SetFormatFields(platform_->Width(), platform_->Height(), fmt);
  if (fmt == px8pal && palette_.size() != 256) palette_.assign(256, TColorRec{});
  RebuildRowTable();
  if (alpha_) {
    alpha_->ChangeWidth(width_);
    alpha_->ChangeHeight(height_);
  }
}

// ---- row access ----

uint8_t* TPxBitmap::RowPointerSlow(int32_t row) {
  // Rows outside the image give null. For a file, the returned pointer is good only until the next
  // flush or row change, because one window serves all rows.
  if (row < 0 || row >= height_) return nullptr;
  if (location_ == pxTBitmap) {
    Sync();
    return row < static_cast<int32_t>(rowTable_.size()) ? rowTable_[row] : nullptr;
  }
  if (!file_.IsOpen()) return nullptr;
  // Pending rows are written before the window is reused, or their changes would be lost. This
  // also frees the buffers handed out by ExtraRowPointer.
  FlushRows();
  // The buffer is zeroed only when created. Without pxRowRead it keeps the bytes of the row it
  // held before, so a write-only user must fill the whole row.
  if (!current_.bytes) current_.bytes.reset(new uint8_t[rowLength_]());
  if ((RowAccess & pxRowRead) && !file_.ReadAt(static_cast<int64_t>(rowLength_) * row, current_.bytes.get(), rowLength_))
    StoreFailed("read");
  current_.row = row;
  return current_.bytes.get();
}

// Gives a file row its own buffer, so that several rows can be used side by side. Fetch the
// RowPointer row first, since moving that window flushes and frees the extra ones.
uint8_t* TPxBitmap::ExtraRowPointer(int32_t row) {
  if (location_ != pxTempFile || row < 0 || row >= height_ || !file_.IsOpen()) return RowPointer(row);
  Window w{row, std::unique_ptr<uint8_t[]>(new uint8_t[rowLength_]())};
  if ((RowAccess & pxRowRead) && !file_.ReadAt(static_cast<int64_t>(rowLength_) * row, w.bytes.get(), rowLength_))
    StoreFailed("read");
  extra_.push_back(std::move(w));
  return extra_.back().bytes.get();
}

// Writes pending rows if RowAccess allows writing at this moment, whatever it was when they were
// fetched; otherwise edits are dropped. The extra rows go first, so the main window wins if both
// hold the same row.
void TPxBitmap::FlushRows() {
  if (location_ != pxTempFile) return;
  bool write = RowAccess & pxRowWrite;
  for (auto& w : extra_) {
    if (write && !file_.WriteAt(static_cast<int64_t>(rowLength_) * w.row, w.bytes.get(), rowLength_))
      StoreFailed("write");
  }
  extra_.clear();
  if (current_.row >= 0 && write &&
      !file_.WriteAt(static_cast<int64_t>(rowLength_) * current_.row, current_.bytes.get(), rowLength_))
    StoreFailed("write");
  // Marks the window as empty but keeps its buffer for the next row.
  current_.row = -1;
}

void TPxBitmap::ReadRow(int32_t row, uint8_t* dst) {
  if (location_ == pxTempFile) {
    // The file is read directly, so edits still in a window must be written first to be seen.
    FlushRows();
    if (!file_.ReadAt(static_cast<int64_t>(rowLength_) * row, dst, rowLength_)) StoreFailed("read");
    return;
  }
  std::memcpy(dst, RowPointer(row), rowLength_);
}

void TPxBitmap::WriteRow(int32_t row, const uint8_t* src) {
  if (location_ == pxTempFile) {
    // A window still holding this row would overwrite the new bytes at its next flush, so it is
    // emptied beforehand.
    FlushRows();
    if (!file_.WriteAt(static_cast<int64_t>(rowLength_) * row, src, rowLength_)) StoreFailed("write");
    return;
  }
  std::memcpy(RowPointer(row), src, rowLength_);
}

// ---- copies and resizing ----

void TPxBitmap::CopyRowsFrom(TPxBitmap& src, int32_t rows, int32_t bytes) {
  // A row still in the source's window is written back under its own
  // access before the source turns read-only, or it would be dropped.
  src.FlushRows();
  uint8_t srcAccess = src.RowAccess, dstAccess = RowAccess;
  src.RowAccess = pxRowRead;
  RowAccess = pxRowWrite;
  // When only part of a row is copied, a write-only window would leave bytes of the previous row
  // in the rest.
  if (bytes < rowLength_) RowAccess = pxRowReadWrite;  // keep the rest of each row
  for (int32_t r = 0; r < rows; ++r) std::memcpy(RowPointer(r), src.RowPointer(r), bytes);
  // Both windows are emptied under the temporary access. If the source got its write access back
  // first, its last row would be written to the file needlessly.
  FlushRows();
  src.FlushRows();
  src.RowAccess = srcAccess;
  RowAccess = dstAccess;
  NoteStorageError(src.storeError_);  // rows that could not be read are lost in the copy too
}

void TPxBitmap::CopyFrom(TPxBitmap& source) {
  // Copying onto itself would free the pixels in AllocateImage before they are read.
  if (&source == this) return;
  int32_t w = source.Width(), h = source.Height();
  TPixelFormat fmt = source.PixelFormat();
  // A failure of this buffer stays: the copy may be derived from its spoilt
  // pixels (the bilevel conversions copy their result back).
  const std::string prior = storeError_;
  AllocateImage(w, h, fmt);
  NoteStorageError(prior);
  IsFull = source.IsFull;
  if (HasPixels()) {
    // Two file images of equal size and format have the same layout, so the files are copied whole
    // once both have their pending rows written.
    if (location_ == pxTempFile && source.location_ == pxTempFile && source.file_.IsOpen() && file_.IsOpen()) {
      source.FlushRows();
      FlushRows();
      if (!file_.CopyFrom(source.file_, ImageBytes())) StoreFailed("copy");
      NoteStorageError(source.storeError_);
    } else {
      CopyRowsFrom(source, std::min(height_, h), std::min(rowLength_, source.rowLength_));
    }
  }
  // AlphaPlane creates the plane if needed. The recursion ends there, as an alpha plane has none
  // of its own.
  if (!IsAlphaPlane && source.alpha_) AlphaPlane()->CopyFrom(*source.alpha_);
  if (!source.palette_.empty() && palette_.size() == source.palette_.size()) palette_ = source.palette_;
  BilevelMethod = source.BilevelMethod;
}

void TPxBitmap::CopyFrom(const TPxPlatformBitmap& source) {
  // A 1-bit bitmap with colours other than black and white becomes px8pal, since px1bit here
  // carries no palette.
  TPixelFormat fmt = source.Bits() == 24 ? px24bgr : source.Monochrome() ? px1bit : px8pal;
  AllocateImage(source.Width(), source.Height(), fmt);
  if (!HasPixels()) return;
  if (source.Bits() == 1 && fmt == px8pal) {
    for (int32_t r = 0; r < height_; ++r) {
      uint8_t* d = RowPointer(r);
      const uint8_t* s = source.ScanLine(r);
      // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
      for (int32_t x = 0; x < width_; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
    }
  } else {
    for (int32_t r = 0; r < height_; ++r) std::memcpy(RowPointer(r), source.ScanLine(r), rowLength_);
  }
  FlushRows();
  if (fmt == px8pal) {
    for (int32_t i = 0; i < source.PaletteCount && i < 256; ++i) palette_[i] = source.Palette[i];
  }
}

void TPxBitmap::ChangeWidth(int32_t width) {
  if (width == width_) return;
  // Checked before the alpha plane is touched, so a refused width leaves picture and plane the
  // same size.
  RefuseUnrepresentableRow(width, pixelFormat_);
  if (alpha_) alpha_->ChangeWidth(width);
  ChangeSize(width, height_);
}

void TPxBitmap::ChangeHeight(int32_t height) {
  if (height == height_) return;
  if (alpha_) alpha_->ChangeHeight(height);
  ChangeSize(width_, height);
}

// Reallocates at the new size keeping the top-left content.
void TPxBitmap::ChangeSize(int32_t width, int32_t height) {
  if (location_ == pxTBitmap && platform_) {
    platform_->Resize(width, height);
    SetFormatFields(width, height, pixelFormat_);
    RebuildRowTable();
    return;
  }
  if (!HasPixels()) {
    SetFormatFields(width, height, pixelFormat_);
    return;
  }
  // The old storage lives on in this local until the copy is done, so both sizes exist for a
  // while. Its destructor frees the old one.
  TPxBitmap old;
  SwapStorage(old);
  location_ = old.location_;
  RowAccess = old.RowAccess;
  SetFormatFields(width, height, old.pixelFormat_);
  // The new size is weighed against the threshold again, so resizing can move the image between
  // memory and file.
  AllocateStorage(false);
  if (!old.palette_.empty()) palette_ = old.palette_;
  if (HasPixels()) CopyRowsFrom(old, std::min(height_, old.height_), std::min(rowLength_, old.rowLength_));
}

void TPxBitmap::ChangeLocation(TPxLocation loc) {
  if (loc == location_) return;
  TPxBitmap old;
  SwapStorage(old);
  RowAccess = old.RowAccess;
  location_ = loc;
  SetFormatFields(old.width_, old.height_, old.pixelFormat_);
  // The requested location is kept here even if the size is on the other side of the threshold,
  // though a file that cannot be created still falls back to memory.
  AllocateStorage(true);
  palette_ = old.palette_;
  if (HasPixels()) CopyRowsFrom(old, std::min(height_, old.height_), std::min(rowLength_, old.rowLength_));
  // The plane of a platform bitmap is kept in memory, not in a platform bitmap of its own.
  if (alpha_) alpha_->ChangeLocation(loc == pxTBitmap ? pxInMemory : loc);
}

// hPlace and vPlace put the old picture at the left or top for 0, in the centre for 1 and at the
// right or bottom for other values. The alpha plane goes through the same steps with alphaFill.
void TPxBitmap::ResizeCanvas(int32_t w, int32_t h, TColor fill, int32_t alphaFill, int hPlace, int vPlace) {
  if (alpha_) alpha_->ResizeCanvas(w, h, static_cast<TColor>(alphaFill), alphaFill, hPlace, vPlace);
  double value = static_cast<double>(fill);
  int32_t oldW = Width(), oldH = Height();
  // Shrinking: move the kept columns/rows to the origin.
  if (w < oldW && hPlace != 0) {
    // ChangeWidth keeps the left columns, so the wanted ones move there first. From width 10 to 4,
    // centred, start is 3 and columns 3..6 move to 0..3.
    int32_t start = hPlace == 1 ? (oldW - w) / 2 : oldW - w;
    MoveArea(start, 0, start + w - 1, oldH - 1, 0, 0, value);
  }
  if (h < oldH && vPlace != 0) {
    int32_t start = vPlace == 1 ? (oldH - h) / 2 : oldH - h;
    MoveArea(0, start, std::min(w, oldW) - 1, start + h - 1, 0, 0, value);
  }
  ChangeWidth(w);
  ChangeHeight(h);
  // Growing: fill the new area, then slide the old picture into place.
  if (oldW < w) {
    FillArea(oldW, 0, w - 1, h - 1, value);
    if (hPlace != 0) MoveArea(0, 0, oldW - 1, std::min(h, oldH) - 1, hPlace == 1 ? (w - oldW) / 2 : w - oldW, 0, value);
  }
  if (oldH < h) {
    FillArea(0, oldH, w - 1, h - 1, value);
    // From height 10 to 15, centred, the offset is 5 / 2 = 2, leaving two filled rows above and
    // three below.
    if (vPlace != 0) MoveArea(0, 0, w - 1, oldH - 1, 0, vPlace == 1 ? (h - oldH) / 2 : h - oldH, value);
  }
}

void TPxBitmap::CopyRectTo(TPxBitmap& dest, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  TPixelFormat sf = PixelFormat(), df = dest.PixelFormat();
  bool oneToRgb = sf == px1bit && df == px24bgr;
  // Formats must match, apart from 1-bit to 24-bit, which expands to black and white. Other pairs
  // copy nothing and report nothing.
  if (sf != df && !oneToRgb) return;
  if (sf == pxNone) return;
  // Clip against both buffers; a negative coordinate on either side moves
  // the other side's start by the same amount.
  if (dx < 0) { sx -= dx; w += dx; dx = 0; }
  if (dy < 0) { sy -= dy; h += dy; dy = 0; }
  if (sx < 0) { dx -= sx; w += sx; sx = 0; }
  if (sy < 0) { dy -= sy; h += sy; sy = 0; }
  // For example, dx = -3 with sx = 0 and w = 10 has by now become dx = 0, sx = 3, w = 7; this cuts
  // what passes the right or bottom edge of either buffer.
  w = std::min({w, width_ - sx, dest.Width() - dx});
  h = std::min({h, height_ - sy, dest.Height() - dy});
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t> row(rowLength_);
  int bpp = bitCount_ / 8;
  for (int32_t y = 0; y < h; ++y) {
    ReadRow(sy + y, row.data());
    uint8_t* d = dest.RowPointer(dy + y);
    if (sf == px1bit) {
      for (int32_t x = 0; x < w; ++x) {
        int sxx = sx + x, dxx = dx + x;
        bool bit = (row[sxx >> 3] >> (7 - (sxx & 7))) & 1;
        if (oneToRgb) {
          std::memset(d + 3 * dxx, bit ? 255 : 0, 3);
        } else {
          // Source and target bits may sit at different positions within their bytes, so each is
          // set or cleared alone. Column 10 uses mask 0x20 in byte 1.
          uint8_t mask = static_cast<uint8_t>(0x80 >> (dxx & 7));
          if (bit) d[dxx >> 3] |= mask; else d[dxx >> 3] &= static_cast<uint8_t>(~mask);
        }
      }
    } else {
      std::memcpy(d + static_cast<size_t>(dx) * bpp, row.data() + static_cast<size_t>(sx) * bpp, static_cast<size_t>(w) * bpp);
    }
  }
  dest.FlushRows();
}

// ---- filling ----

void TPxBitmap::FillRowValue(uint8_t* row, int32_t x1, int32_t x2, double value) {
  // Fills x1 to x2 inclusive, and callers must have clipped both. The format decides what value
  // means: above zero sets a bit, grey and index values are clamped, px24bgr takes a TColor and
  // px32f takes the number as it is.
  switch (pixelFormat_) {
    case px1bit: {
      bool on = value > 0;
      for (int32_t x = x1; x <= x2; ++x) {
        uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
        if (on) row[x >> 3] |= mask; else row[x >> 3] &= static_cast<uint8_t>(~mask);
      }
      break;
    }
    case px8pal:
    case px8grey:
      std::memset(row + x1, static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)), x2 - x1 + 1);
      break;
    case px16grey: {
      auto v = static_cast<uint16_t>(std::clamp(value, 0.0, 65535.0));
      for (int32_t x = x1; x <= x2; ++x) {
        row[2 * x] = static_cast<uint8_t>(v);
        row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    }
    case px24bgr: {
      TColorRec c = ColorToRec(static_cast<TColor>(value));
      auto* p = reinterpret_cast<TColorRec*>(row);
      for (int32_t x = x1; x <= x2; ++x) p[x] = c;
      break;
    }
    case px32f: {
      float f = static_cast<float>(value);
      for (int32_t x = x1; x <= x2; ++x) std::memcpy(row + 4 * x, &f, 4);
      break;
    }
    default: break;
  }
}

bool TPxBitmap::FillAll(double value) {
  Sync();
  if (HasPixels()) {
    uint8_t access = RowAccess;
    // Every row is overwritten from end to end, so file rows need not be read first.
    RowAccess = pxRowWrite;
    if (pixelFormat_ == px1bit) {
      // Whole bytes, so the padding is defined too.
      for (int32_t r = 0; r < height_; ++r) std::memset(RowPointer(r), value > 0 ? 0xFF : 0, rowLength_);
    } else {
      for (int32_t r = 0; r < height_; ++r) FillRowValue(RowPointer(r), 0, width_ - 1, value);
    }
    FlushRows();
    RowAccess = access;
  }
  // IsFull records whether the fill was the highest value of the format, such as 255 for px8grey
  // or 1.0 for px32f. It is set even when there are no pixels.
  switch (pixelFormat_) {
    case px1bit: IsFull = value > 0; break;
    case px8pal:
    case px8grey: IsFull = value == 255; break;
    case px16grey: IsFull = value == 65535; break;
    case px24bgr: IsFull = static_cast<TColor>(value) == 0xFFFFFF; break;
    case px32f: IsFull = value == 1.0; break;
    default: IsFull = false;
  }
  return IsFull;
}

// Both corners are inclusive and are clipped to the image. Rows may be filled only in part, so a
// file image needs both read and write access here to keep the rest.
void TPxBitmap::FillArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value) {
  Sync();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, width_ - 1);
  y2 = std::min(y2, height_ - 1);
  if (!HasPixels() || x1 > x2 || y1 > y2) return;
  for (int32_t r = y1; r <= y2; ++r) FillRowValue(RowPointer(r), x1, x2, value);
  FlushRows();
}

// Goes through a separate bitmap so that source and target may overlap. The source is filled
// before the copy is put down; the other way round, the fill would erase the overlapping part.
void TPxBitmap::MoveArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t tx, int32_t ty, double fill) {
  Sync();
  if (!HasPixels()) return;
  int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w <= 0 || h <= 0) return;
  TPxBitmap aside;
  aside.MemoryThreshold = MemoryThreshold;
  aside.AllocateImage(w, h, pixelFormat_);
  CopyRectTo(aside, x1, y1, 0, 0, w, h);
  FillArea(x1, y1, x2, y2, fill);
  aside.CopyRectTo(*this, 0, 0, tx, ty, w, h);
}

// ---- alpha plane and masks ----

TPxBitmap* TPxBitmap::AlphaPlane() {
  // An alpha plane answers null here, which stops planes from nesting.
  if (IsAlphaPlane) return nullptr;
  if (!alpha_) {
    alpha_ = std::make_unique<TPxBitmap>();
    alpha_->IsAlphaPlane = true;
    alpha_->MemoryThreshold = MemoryThreshold;
    // The plane starts in the same kind of place as its picture, except that a platform bitmap's
    // plane goes to memory. It begins filled with 255.
    alpha_->location_ = location_ == pxTBitmap ? pxInMemory : location_;
    alpha_->AllocateImage(Width(), Height(), px8grey);
    alpha_->FillAll(255);
  }
  return alpha_.get();
}

// Positions outside the plane give 0. Asking a picture without a plane creates one, so this is not
// a pure read.
uint8_t TPxBitmap::AlphaAt(int32_t x, int32_t y) {
  TPxBitmap* plane = IsAlphaPlane ? this : AlphaPlane();
  if (!plane || x < 0 || y < 0 || x >= plane->Width() || y >= plane->Height()) return 0;
  const uint8_t* row = plane->RowPointer(y);
  if (plane->PixelFormat() == px1bit) return ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
  return row[x];
}

void TPxBitmap::DropAlphaPlane() {
  if (!IsAlphaPlane) alpha_.reset();
}

void TPxBitmap::AlphaFromMask(const TPxMask* mask) {
  // Without a mask the plane keeps its size and format and is filled with 255.
  if (!mask) {
    FillAll(255);
    return;
  }
  AllocateImage(mask->Width, mask->Height, mask->Bits == 1 ? px1bit : px8grey);
  if (HasPixels()) {
    int32_t bytes = std::min(rowLength_, mask->RowLength);
    uint8_t access = RowAccess;
    RowAccess = pxRowWrite;
    for (int32_t r = 0; r < height_; ++r) {
      uint8_t* d = RowPointer(r);
      std::memcpy(d, mask->MaskRow(r), bytes);
      // The mask's rows may be shorter. The remaining bytes are cleared because write-only windows
      // are not loaded from the file.
      if (bytes < rowLength_) std::memset(d + bytes, 0, rowLength_ - bytes);
    }
    FlushRows();
    RowAccess = access;
  }
  IsFull = mask->IsFull;
}

void MaskFromAlpha(TPxBitmap& buffer, TPxMask& mask) {
  TPixelFormat fmt = buffer.PixelFormat();
  // Other formats leave the mask untouched.
  if (fmt != px1bit && fmt != px8grey) return;
  mask.AllocateMask(buffer.Width(), buffer.Height(), fmt == px1bit ? 1 : 8);
  int32_t bytes = std::min(mask.RowLength, buffer.RowLength());
  buffer.FlushRows();  // a row still in the window is part of the plane
  uint8_t access = buffer.RowAccess;
  buffer.RowAccess = pxRowRead;
  for (int32_t r = 0; r < mask.Height; ++r) std::memcpy(mask.MaskRow(r), buffer.RowPointer(r), bytes);
  // Empties the window while it is still read-only, so the last row read is not written back once
  // the access is restored.
  buffer.FlushRows();
  buffer.RowAccess = access;
  mask.IsFull = buffer.IsFull;
}

// Attaches a bitmap that stays the caller's property and must outlive its use here. Null only
// drops the present storage and alpha plane. The palette is copied at this moment, and rows are
// reached directly through the rebuilt table.
void TPxBitmap::WrapPlatformBitmap(TPxPlatformBitmap* bitmap, bool releaseFirst) {
  if (releaseFirst) ReleasePixels(); else FreeStorage();
  alpha_.reset();
  if (!bitmap) return;
  platform_ = bitmap;
  ownedPlatform_.reset();
  ExternalBitmap = true;
  location_ = pxTBitmap;
  TPixelFormat fmt = bitmap->Bits() == 1 ? px1bit : bitmap->Bits() == 8 ? px8pal : px24bgr;
  SetFormatFields(bitmap->Width(), bitmap->Height(), fmt);
  palette_.clear();
  if (fmt == px8pal) palette_.assign(bitmap->Palette.begin(), bitmap->Palette.end());
  RebuildRowTable();
}
