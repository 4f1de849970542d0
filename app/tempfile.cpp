#include "app/tempfile.h"

#include <fcntl.h>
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
  std::string tag(8, ' ');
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

ReplacingTempFile::ReplacingTempFile(const fs::path& target) : target_(target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // Hidden, and ending in the target's extension for writers that look at it.
  const std::string stem = "." + target.stem().string() + ".pxtmp-";
  const std::string ext = target.extension().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = folder / (stem + RandomTag() + ext);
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
  if (done_) {
    error = "the temporary file is gone";
    return false;
  }
  std::error_code ec;
  fs::rename(temp_, target_, ec);
  if (ec) {
    error = ec.message();
    Discard();
    return false;
  }
  done_ = true;
  UnlistUnfinished(slot_);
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
