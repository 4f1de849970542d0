// Which file a name leads to, told by the file system itself: the device
// and inode of the file once opened. Names cannot tell: a folder reached
// through a bind mount or a symbolic link, a hard link, or a file system
// that ignores case ("scan.BMP" and "scan.bmp") give one file several
// names. Every "is this the same file" decision of a run asks this.
#pragma once

#include <sys/types.h>

#include <compare>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file path leads to (links followed); nothing, with
// errno telling why, when there is none or it cannot be opened.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// A set of identities that several threads may use at once.
class FileIdentitySet {
 public:
  void Add(const FileIdentity& id);
  bool Contains(const FileIdentity& id) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::set<FileIdentity> ids_;
};
