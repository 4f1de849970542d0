#include "app/tempfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Eight random letters and digits; a fresh generator per thread so that
// parallel conversions never share one.
std::string RandomTag() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof(kChars) - 2);
  std::string tag(kTempTagLength, ' ');
  for (char& c : tag) c = kChars[pick(gen)];
  return tag;
}

// The temporary files being written, for RemoveUnfinishedTempFiles. Fixed
// storage and lock-free state changes, so that a signal handler may read it
// while other threads add and remove names. A file made when every slot is
// in use is not listed.
struct UnfinishedSlot {
  enum : int { kFree, kFilling, kListed, kRemoving };
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
UnfinishedSlot gUnfinished[64];
static_assert(std::atomic<int>::is_always_lock_free);

int ListUnfinished(const fs::path& path) {
  const std::string& name = path.native();
  if (name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(gUnfinished)); ++i) {
    UnfinishedSlot& slot = gUnfinished[i];
    int expected = UnfinishedSlot::kFree;
    if (!slot.state.compare_exchange_strong(expected, UnfinishedSlot::kFilling)) continue;
    std::memcpy(slot.path, name.c_str(), name.size() + 1);
    slot.state.store(UnfinishedSlot::kListed, std::memory_order_release);
    return i;
  }
  return -1;
}

void UnlistUnfinished(int& index) {
  if (index < 0) return;
  // A slot a signal handler is removing stays taken: the process is ending.
  int expected = UnfinishedSlot::kListed;
  gUnfinished[index].state.compare_exchange_strong(expected, UnfinishedSlot::kFree);
  index = -1;
}

}  // namespace

void RemoveUnfinishedTempFiles() noexcept {
  for (UnfinishedSlot& slot : gUnfinished) {
    int expected = UnfinishedSlot::kListed;
    if (slot.state.compare_exchange_strong(expected, UnfinishedSlot::kRemoving, std::memory_order_acquire))
      ::unlink(slot.path);
  }
}

std::string TempFileNameFor(const fs::path& target, const std::string& tag) {
  // Hidden, and ending in the target's extension for writers that look at
  // it. A name is at most NAME_MAX bytes, so the part taken from the
  // target's name is shortened as far as needed; the random tag keeps the
  // names apart. An extension too long to fit is left off.
  std::string stem = target.stem().string(), ext = target.extension().string();
  const size_t fixed = 1 + kTempFileMark.size() + tag.size();
  if (fixed + ext.size() > NAME_MAX) ext.clear();
  const size_t room = NAME_MAX - fixed - ext.size();
  if (stem.size() > room) {
    size_t cut = room;
    // Not inside a UTF-8 sequence: back up over its continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return "." + stem + std::string(kTempFileMark) + tag + ext;
}

std::pair<std::string, std::string> TempFileNameParts(const fs::path& target) {
  const std::string name = TempFileNameFor(target, std::string(kTempTagLength, '-'));
  // The mark is the last one: the extension after the tag holds none.
  const size_t at = name.rfind(kTempFileMark) + kTempFileMark.size();
  return {name.substr(0, at), name.substr(at + kTempTagLength)};
}

ReplacingTempFile::ReplacingTempFile(const fs::path& target) : target_(target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = folder / TempFileNameFor(target, RandomTag());
    // Listed before it exists, so that no moment passes with the file made
    // but not listed.
    slot_ = ListUnfinished(candidate);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int openError = errno;
    if (fd >= 0) {
      ::close(fd);
      temp_ = std::move(candidate);
      return;
    }
    UnlistUnfinished(slot_);
    errno = openError;
    if (errno != EEXIST) break;
  }
  throw fs::filesystem_error("cannot create a temporary file", folder, std::error_code(errno, std::generic_category()));
}

ReplacingTempFile::~ReplacingTempFile() { Discard(); }

bool ReplacingTempFile::Commit(std::string& error) {
  bool taken = false;
  return CommitAs(target_, true, error, taken);
}

namespace {

// Renames from to to unless to names a file already (EEXIST then).
int RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without it: a hard link fails on a name that is taken.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return -1;
  // Nor hard links (FAT): look, then rename; only a file made in between
  // can be lost.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

}  // namespace

bool ReplacingTempFile::CommitAs(const fs::path& target, bool replace, std::string& error, bool& taken) {
  taken = false;
  if (done_) {
    error = "the temporary file is gone";
    return false;
  }
  // The data reaches the disk before the name does: after a crash the
  // target is either the old file or the whole new one.
  if (!SyncPath(temp_, false, error)) {
    Discard();
    return false;
  }
  const int rc = replace ? ::rename(temp_.c_str(), target.c_str()) : RenameNoReplace(temp_, target);
  if (rc != 0) {
    const int renameError = errno;
    error = std::strerror(renameError);
    taken = renameError == EEXIST && !replace;
    if (!taken) Discard();  // a taken name keeps the file for another name
    return false;
  }
  target_ = target;
  done_ = true;
  UnlistUnfinished(slot_);
  // And the new name is on the disk before anyone relies on it (a source
  // deleted next).
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (!SyncPath(folder, true, error)) {
    error = "the folder could not be written to disk: " + error;
    return false;
  }
  return true;
}

bool SyncPath(const fs::path& path, bool folder, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  int rc = ::fsync(fd);
  // Some file systems cannot flush a folder on its own; they keep names
  // with their files' data.
  if (rc != 0 && folder && (errno == EINVAL || errno == ENOTSUP)) rc = 0;
  const int syncError = errno;
  ::close(fd);
  if (rc != 0) {
    error = std::strerror(syncError);
    return false;
  }
  return true;
}

void ReplacingTempFile::Discard() {
  if (done_) return;
  std::error_code ec;
  fs::remove(temp_, ec);
  UnlistUnfinished(slot_);
  done_ = true;
}

bool WriteFileReplacing(const fs::path& path, const std::string& text) {
  try {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    ReplacingTempFile temp(path);
    std::FILE* f = std::fopen(temp.Path().c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    std::string error;
    return ok && temp.Commit(error);
  } catch (const fs::filesystem_error&) {
    return false;
  }
}
