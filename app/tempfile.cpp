#include "app/tempfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

}  // namespace

ReplacingTempFile::ReplacingTempFile(const fs::path& target) : target_(target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // Hidden, and ending in the target's extension for writers that look at it.
  const std::string stem = "." + target.stem().string() + ".pxtmp-";
  const std::string ext = target.extension().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = folder / (stem + RandomTag() + ext);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      temp_ = std::move(candidate);
      return;
    }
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
  return true;
}

void ReplacingTempFile::Discard() {
  if (done_) return;
  std::error_code ec;
  fs::remove(temp_, ec);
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
