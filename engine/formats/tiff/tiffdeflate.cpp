#include "formats/tiff/tiffdeflate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/decodebudget.h"
#include "core/progress.h"

#include <libdeflate.h>

namespace {

// zlib's allocations, each charged to the decode budget (opaque is the
// load's progress record); the size sits in front of the block so that the
// free gives back what was taken.
voidpf BudgetAlloc(voidpf opaque, uInt items, uInt size) {
  const int64_t bytes = PxCheckedBytes(items, size);
  if (bytes < 0 || !TakeDecodeMemory(bytes + 16, *static_cast<TProgressRec*>(opaque), "the Deflate decoder"))
    return Z_NULL;
  auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes) + 16));
  if (!block) {
    GiveDecodeMemory(bytes + 16);
    return Z_NULL;
  }
  std::memcpy(block, &bytes, sizeof bytes);
  return block + 16;
}

void BudgetFree(voidpf, voidpf address) {
  if (!address) return;
  auto* block = static_cast<uint8_t*>(address) - 16;
  int64_t bytes = 0;
  std::memcpy(&bytes, block, sizeof bytes);
  GiveDecodeMemory(bytes + 16);
  std::free(block);
}

}  // namespace

// Blocks up to this size are inflated whole: the buffer costs little, and
// whole-buffer inflation is the fast way. Larger ones stream a row at a
// time, so a highly compressed picture in one big strip needs no buffer
// of its size.
constexpr size_t kWholeBlockBytes = size_t{16} << 20;

TTiffInflater::TTiffInflater(const uint8_t* data, size_t length, size_t blockBytes, TPxScratch<uint8_t>& store,
                             TProgressRec& pr)
    : data_(data), length_(length), pr_(pr) {
  // Only a buffer the budget can well spare: refused, it would fail the
  // load where streaming still reads it.
  const TPxDecodeBudget* budget = CurrentDecodeBudget();
  const bool spare = !budget || static_cast<int64_t>(blockBytes) <= budget->Left() / 4;
  if (blockBytes > 0 && blockBytes <= kWholeBlockBytes && (store.size() >= blockBytes ||
      (spare && store.Allocate(static_cast<int64_t>(blockBytes), pr_, "a Deflate strip")))) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    // Anything but a stream that fills the block exactly (one that ends
    // early, holds more, or is damaged) is left to zlib, which stops where
    // the rows do and says what went wrong.
    useWhole_ = d && libdeflate_zlib_decompress(d, data, length, store.data(), blockBytes, &got) ==
                         LIBDEFLATE_SUCCESS && got == blockBytes;
    if (d) libdeflate_free_decompressor(d);
    whole_ = store.data();
    wholeBytes_ = blockBytes;
  }
  if (pr_.Aborted()) return;
  ready_ = useWhole_ || StartZlib();
}

bool TTiffInflater::StartZlib() {
  z_.zalloc = BudgetAlloc;
  z_.zfree = BudgetFree;
  z_.opaque = &pr_;
  z_.next_in = const_cast<Bytef*>(data_);
  // Strips above 4 GiB cannot come from a classic TIFF's byte counts.
  z_.avail_in = static_cast<uInt>(std::min<size_t>(length_, UINT32_MAX));
  zlib_ = inflateInit(&z_) == Z_OK;
  if (!zlib_ && !pr_.Aborted()) pr_.Fail("TIFF: the Deflate decoder cannot start");
  return zlib_;
}

TTiffInflater::~TTiffInflater() {
  if (zlib_) inflateEnd(&z_);
}

uint8_t* TTiffInflater::NextRow(uint8_t* row, size_t rowBytes) {
  if (!useWhole_) return ZlibRow(row, rowBytes) ? row : nullptr;
  if (rowBytes > wholeBytes_ - wholeAt_) {
    error_ = "TIFF: the image data ends before the picture is complete";
    return nullptr;
  }
  uint8_t* at = whole_ + wholeAt_;
  wholeAt_ += rowBytes;
  return at;
}

bool TTiffInflater::ZlibRow(uint8_t* row, size_t rowBytes) {
  size_t done = 0;
  while (done < rowBytes) {
    if (ended_ || z_.avail_in == 0) break;
    z_.next_out = row + done;
    z_.avail_out = static_cast<uInt>(std::min<size_t>(rowBytes - done, UINT32_MAX));
    const uInt before = z_.avail_out;
    const int rc = inflate(&z_, Z_NO_FLUSH);
    done += before - z_.avail_out;
    if (rc == Z_STREAM_END) {
      ended_ = true;
    } else if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
      error_ = std::string("TIFF: the Deflate data of a strip is corrupt") + (z_.msg ? std::string(" (") + z_.msg + ")" : "");
      break;
    } else if (rc == Z_MEM_ERROR) {
      error_ = "TIFF: the Deflate decoder has no memory left";
      break;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      error_ = "TIFF: the Deflate decoder failed";
      break;
    } else if (rc == Z_BUF_ERROR && before == z_.avail_out) {
      break;  // no progress: the data is used up
    }
  }
  if (done == rowBytes) return true;
  std::memset(row + done, 0, rowBytes - done);
  if (error_.empty()) error_ = "TIFF: the image data ends before the picture is complete";
  return false;
}

TTiffDeflater::TTiffDeflater() { ready_ = deflateInit(&z_, Z_DEFAULT_COMPRESSION) == Z_OK; }

TTiffDeflater::~TTiffDeflater() {
  if (ready_) deflateEnd(&z_);
}

void TTiffDeflater::Run(int flush, std::vector<uint8_t>& out) {
  uint8_t chunk[16384];
  do {
    z_.next_out = chunk;
    z_.avail_out = sizeof chunk;
    const int rc = deflate(&z_, flush);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z_.avail_out));
    if (rc == Z_STREAM_END || rc == Z_STREAM_ERROR) break;
  } while (z_.avail_out == 0 || (flush == Z_FINISH));
}

void TTiffDeflater::AddRow(const uint8_t* row, size_t count, std::vector<uint8_t>& out) {
  z_.next_in = const_cast<Bytef*>(row);
  z_.avail_in = static_cast<uInt>(count);
  Run(Z_NO_FLUSH, out);
}

void TTiffDeflater::FinishStrip(std::vector<uint8_t>& out) {
  z_.next_in = nullptr;
  z_.avail_in = 0;
  Run(Z_FINISH, out);
  deflateReset(&z_);
}
