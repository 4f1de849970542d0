/*
 * Holds data in a temporary file that is read and written by offset. Create picks the folder,
 * makes the file and sets its size; the transfers then work on the descriptor until Close or the
 * destructor ends it. File failures come back as false, with errno left for the caller to inspect.
 */
#include "core/tempstore.h"

#include <fcntl.h>
#include <cerrno>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "core/pxerror.h"

namespace fs = std::filesystem;

namespace {
// Guards g_tempFolder; the getter returns a copy, so no reference outlives the lock.
std::mutex g_folderLock;
std::string g_tempFolder;
}  // namespace

void SetPxTempFolder(const std::string& folder) {
  std::lock_guard lock(g_folderLock);
  g_tempFolder = folder;
}

std::string PxTempFolder() {
  std::lock_guard lock(g_folderLock);
  return g_tempFolder;
}

void ForceDirectories(const std::string& path) {
  if (path.empty()) throw EPxError("Cannot Create Directory");
  std::error_code ec;
  if (path.size() <= 2 || fs::exists(path, ec)) return;
  // The error code is dropped here; Create notices a missing folder when mkstemp fails.
  fs::create_directories(path, ec);
}

// The file is created with mkstemp (owner-only access, unique name) and
// unlinked at once: it lives exactly as long as its descriptor, so it is
// gone even when the process dies.
bool TPxFileBuffer::Create(int64_t size) {
  Close();
  std::string folder = PxTempFolder();
  if (folder.empty()) {
    std::error_code ec;
    folder = fs::temp_directory_path(ec).string();
    if (ec) {
      errno = ec.value();
      return false;
    }
  } else {
    ForceDirectories(folder);
  }
  std::string templ = (fs::path(folder) / "pxbuf-XXXXXX").string();
  // mkstemp overwrites the X characters in place, so it needs a writable, zero-terminated copy of
  // the path.
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  unlink(name.data());
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // close may change errno, so the ftruncate error is kept across it.
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
  }
  // The members are set only on full success, so a failed Create leaves the buffer closed.
  fd_ = fd;
  size_ = size;
  return true;
}

void TPxFileBuffer::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool TPxFileBuffer::ReadAt(int64_t offset, void* buffer, size_t count) const {
  auto* p = static_cast<uint8_t*>(buffer);
  // One pread may return fewer bytes than asked, so the loop advances by n and asks for the rest.
  while (count) {
    ssize_t n = pread(fd_, p, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = 0;  // the file ended early: no system error to name
    if (n <= 0) return false;
    p += n;
    offset += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool TPxFileBuffer::WriteAt(int64_t offset, const void* buffer, size_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count) {
    ssize_t n = pwrite(fd_, p, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    p += n;
    offset += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool TPxFileBuffer::CopyFrom(const TPxFileBuffer& src, int64_t count) {
  constexpr size_t kChunk = 1048576;
  std::vector<uint8_t> chunk(kChunk);
  for (int64_t off = 0; off < count; off += kChunk) {
    // The last chunk is the remainder: 2500000 bytes go as 1048576, 1048576 and 402848.
    size_t n = static_cast<size_t>(std::min<int64_t>(kChunk, count - off));
    if (!src.ReadAt(off, chunk.data(), n) || !WriteAt(off, chunk.data(), n)) return false;
  }
  return true;
}
