#include "app/fileidentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  // O_PATH: the identity of a file this process may not read is still its
  // own, and opening it has no side effects (a FIFO does not block).
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0;
  const int statError = errno;
  ::close(fd);
  if (!ok) {
    errno = statError;
    return std::nullopt;
  }
  return FileIdentity{st.st_dev, st.st_ino};
}

void FileIdentitySet::Add(const FileIdentity& id) {
  std::lock_guard lock(mutex_);
  ids_.insert(id);
}

bool FileIdentitySet::Contains(const FileIdentity& id) const {
  std::lock_guard lock(mutex_);
  return ids_.contains(id);
}

void FileIdentitySet::Clear() {
  std::lock_guard lock(mutex_);
  ids_.clear();
}
