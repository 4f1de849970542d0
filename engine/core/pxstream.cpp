/*
 * Implements the byte streams over a file and over memory, both serving single bytes from the
 * window between rcur_ and rend_. The file stream shares one buffer between reading and writing,
 * so each operation first ends the opposite use: reads flush pending bytes, writes drop the
 * window. Its logical position is therefore always derived from bufPos_ plus the progress inside
 * the buffer. The memory stream points its window straight into its data and must rebuild it
 * whenever that data may have moved.
 */
#include "core/pxstream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// ---- TPxStream ----

int TPxStream::ReadByteSlow() {
  uint8_t b;
  return Read(&b, 1) == 1 ? b : -1;
}

uint16_t TPxStream::ReadU16LE(bool& ok) {
  uint8_t b[2];
  if (!ReadExact(b, 2)) { ok = false; return 0; }
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t TPxStream::ReadU32LE(bool& ok) {
  uint8_t b[4];
  if (!ReadExact(b, 4)) { ok = false; return 0; }
  // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint16_t TPxStream::ReadU16BE(bool& ok) {
  uint8_t b[2];
  if (!ReadExact(b, 2)) { ok = false; return 0; }
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t TPxStream::ReadU32BE(bool& ok) {
  uint8_t b[4];
  if (!ReadExact(b, 4)) { ok = false; return 0; }
  return (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

// ---- TPxFileStream ----
// buf_ is either a read window (rcur_/rend_ inside it, wlen_ == 0) or a
// write-behind buffer (wlen_ > 0, no read window). bufPos_ is the file
// offset of buf_[0] in both cases; the OS file position is kept undefined
// and every transfer seeks explicitly.

TPxFileStream::~TPxFileStream() { Close(); }

// Any file already open is closed first. fmCreate empties an existing file, while fmOpenReadWrite
// needs one to exist.
bool TPxFileStream::Open(const std::string& path, TMode mode) {
  Close();
  const char* m = mode == fmOpenRead ? "rb" : mode == fmCreate ? "w+b" : "r+b";
  file_ = std::fopen(path.c_str(), m);
  if (!file_) return false;
  std::setvbuf(file_, nullptr, _IONBF, 0);  // we buffer ourselves
  path_ = path;
  buf_.resize(kBufferSize);
  bufPos_ = 0;
  wlen_ = 0;
  writeError_ = false;
  rcur_ = rend_ = nullptr;
  return true;
}

// The file is closed even when the flush fails, and writeError_ makes a failure from any earlier
// write show up in the answer. Closing a stream that is not open succeeds.
bool TPxFileStream::Close() {
  if (!file_) return true;
  bool ok = Flush();
  if (std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  rcur_ = rend_ = nullptr;
  return ok && !writeError_;
}

bool TPxFileStream::Flush() {
  if (!file_ || wlen_ == 0) return !writeError_;
  bool ok = fseeko(file_, bufPos_, SEEK_SET) == 0 && std::fwrite(buf_.data(), 1, wlen_, file_) == wlen_;
  if (ok) ok = std::fflush(file_) == 0;
  if (!ok) writeError_ = true;
  // The position moves on and the pending bytes are given up even after a failure; writeError_
  // keeps the record until the next Open.
  bufPos_ += static_cast<int64_t>(wlen_);
  wlen_ = 0;
  return ok;
}

void TPxFileStream::DropReadBuffer() {
  // Moves bufPos_ to the first unread byte: a window at 65536 with 100 bytes consumed leaves
  // 65636. Without this, the unread rest would be skipped or consumed bytes read again.
  if (rcur_) bufPos_ += rcur_ - buf_.data();
  rcur_ = rend_ = nullptr;
}

bool TPxFileStream::FillReadBuffer() {
  // Precondition: no pending writes, no unread window bytes.
  DropReadBuffer();
  if (fseeko(file_, bufPos_, SEEK_SET) != 0) return false;
  size_t n = std::fread(buf_.data(), 1, buf_.size(), file_);
  // End of file and a read error both end here, with no window and bufPos_ unchanged.
  if (n == 0) return false;
  rcur_ = buf_.data();
  rend_ = rcur_ + n;
  return true;
}

int TPxFileStream::ReadByteSlow() {
  if (!file_) return -1;
  // Pending bytes occupy the same buffer that the refill overwrites, so they must reach the file
  // first.
  if (wlen_ && !Flush()) return -1;
  if (!FillReadBuffer()) return -1;
  return *rcur_++;
}

// Takes what the window holds, then fetches the rest either directly or through one refill. With
// 100 bytes left in the window and 70000 wanted, the remaining 69900 exceed the 65536-byte buffer
// and are read directly.
size_t TPxFileStream::Read(void* buffer, size_t count) {
  if (!file_ || count == 0) return 0;
  if (wlen_ && !Flush()) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // First whatever the window still holds.
  size_t avail = static_cast<size_t>(rend_ - rcur_);
  if (avail) {
    size_t n = std::min(avail, count);
    std::memcpy(out, rcur_, n);
    rcur_ += n;
    done = n;
  }
  if (done == count) return done;
  DropReadBuffer();
  size_t rest = count - done;
  if (rest >= buf_.size()) {
    // Large reads go straight to the caller's memory.
    if (fseeko(file_, bufPos_, SEEK_SET) != 0) return done;
    size_t n = std::fread(out + done, 1, rest, file_);
    // No window exists after a direct read, so bufPos_ alone carries the position.
    bufPos_ += static_cast<int64_t>(n);
    return done + n;
  }
  if (!FillReadBuffer()) return done;
  size_t n = std::min(rest, static_cast<size_t>(rend_ - rcur_));
  std::memcpy(out + done, rcur_, n);
  rcur_ += n;
  return done + n;
}

size_t TPxFileStream::Write(const void* buffer, size_t count) {
  if (!file_ || count == 0) return 0;
  // Makes bufPos_ the logical position, which is where the first pending byte will land in the
  // file.
  DropReadBuffer();
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (wlen_ + count <= buf_.size()) {
    std::memcpy(buf_.data() + wlen_, in, count);
    wlen_ += count;
    return count;
  }
  // Flushing before a direct write keeps the bytes in order and moves bufPos_ to the end of the
  // earlier ones.
  if (!Flush()) return 0;
  if (count >= buf_.size()) {
    if (fseeko(file_, bufPos_, SEEK_SET) != 0) return 0;
    size_t n = std::fwrite(in, 1, count, file_);
    bufPos_ += static_cast<int64_t>(n);
    if (n != count) writeError_ = true;
    return n;
  }
  std::memcpy(buf_.data(), in, count);
  wlen_ = count;
  return count;
}

int64_t TPxFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!file_) return -1;
  // Unread window bytes are not counted, pending write bytes are.
  int64_t cur = rcur_ ? bufPos_ + (rcur_ - buf_.data()) : bufPos_ + static_cast<int64_t>(wlen_);
  int64_t target;
  switch (origin) {
    case soBeginning: target = offset; break;
    case soCurrent: target = cur + offset; break;
    default: target = Size() + offset; break;
  }
  if (target < 0) return -1;
  // Lets Position() be called between small writes without forcing a flush.
  if (target == cur) return cur;
  // A seek inside the read window only moves the window pointer.
  if (rcur_ && target >= bufPos_ && target <= bufPos_ + (rend_ - buf_.data())) {
    rcur_ = buf_.data() + (target - bufPos_);
    return target;
  }
  // Must run before bufPos_ changes, or the pending bytes would be written at the target. A
  // failure here is only remembered in writeError_.
  if (wlen_) Flush();
  rcur_ = rend_ = nullptr;
  bufPos_ = target;
  return target;
}

int64_t TPxFileStream::Size() {
  if (!file_) return 0;
  int64_t pending = bufPos_ + static_cast<int64_t>(wlen_);
  if (fseeko(file_, 0, SEEK_END) != 0) return pending;
  int64_t end = ftello(file_);
  // Pending bytes may reach past the end on disk: 200 bytes waiting at offset 900 of a 1000-byte
  // file give 1100.
  return std::max(end, pending);
}

// ---- TPxMemoryStream ----

TPxMemoryStream::TPxMemoryStream(const void* data, size_t size) { Assign(data, size); }

void TPxMemoryStream::Assign(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  data_.assign(p, p + size);
  SetWindow(0);
}

void TPxMemoryStream::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  SetWindow(0);
}

// Exactly at the end of non-empty data the window is empty but not null, so Pos() can still
// subtract pointers. Past the end, or with no data, detached_ holds the position instead.
void TPxMemoryStream::SetWindow(size_t pos) {
  if (pos < data_.size()) {
    rcur_ = data_.data() + pos;
    rend_ = data_.data() + data_.size();
  } else if (pos == data_.size() && !data_.empty()) {
    rcur_ = rend_ = data_.data() + data_.size();
  } else {
    rcur_ = rend_ = nullptr;
    detached_ = pos;
  }
}

size_t TPxMemoryStream::Read(void* buffer, size_t count) {
  size_t pos = Pos();
  // Past this check the window is not null, so advancing rcur_ below is valid.
  if (pos >= data_.size()) return 0;
  size_t n = std::min(count, data_.size() - pos);
  std::memcpy(buffer, data_.data() + pos, n);
  rcur_ += n;
  return n;
}

size_t TPxMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  // Taken before the resize, since Pos() measures from the current data block.
  size_t pos = Pos();
  if (pos + count > data_.size()) {
    // Doubling the capacity keeps many small writes from copying the whole block each time.
    if (pos + count > data_.capacity()) data_.reserve(std::max(pos + count, data_.capacity() * 2));
    // A gap left by seeking past the end is filled with zeros: 4 bytes written at 15 into 10 bytes
    // give size 19, with bytes 10 to 14 zero.
    data_.resize(pos + count);
  }
  std::memcpy(data_.data() + pos, buffer, count);
  SetWindow(pos + count);
  return count;
}

int64_t TPxMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t cur = static_cast<int64_t>(Pos());
  int64_t target = origin == soBeginning ? offset : origin == soCurrent ? cur + offset : Size() + offset;
  if (target < 0) return -1;
  // Positions beyond the end are accepted; the data grows only when something is written there.
  SetWindow(static_cast<size_t>(target));
  return target;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  TPxFileStream f;
  if (!f.Open(path, TPxFileStream::fmOpenRead)) return false;
  int64_t size = f.Size();
  if (size < 0) return false;
  out.resize(static_cast<size_t>(size));
  // An empty file succeeds with an empty vector. After a short read, out keeps its full size
  // although the answer is false.
  return f.Read(out.data(), out.size()) == out.size();
}
