#include "formats/tiff/tiffdeflate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/decodebudget.h"
#include "core/progress.h"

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

TTiffInflater::TTiffInflater(const uint8_t* data, size_t length, TProgressRec& pr) : pr_(pr) {
  z_.zalloc = BudgetAlloc;
  z_.zfree = BudgetFree;
  z_.opaque = &pr_;
  z_.next_in = const_cast<Bytef*>(data);
  // Strips above 4 GiB cannot come from a classic TIFF's byte counts.
  z_.avail_in = static_cast<uInt>(std::min<size_t>(length, UINT32_MAX));
  ready_ = inflateInit(&z_) == Z_OK;
  if (!ready_ && !pr_.Aborted()) pr_.Fail("TIFF: the Deflate decoder cannot start");
}

TTiffInflater::~TTiffInflater() {
  if (ready_) inflateEnd(&z_);
}

bool TTiffInflater::NextRow(uint8_t* row, size_t rowBytes) {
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
