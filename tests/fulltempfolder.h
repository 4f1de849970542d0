// Runs a piece of a test in a child process whose temporary folder sits on a
// file system that is full: a small tmpfs, filled up, mounted in a mount
// namespace of the child's own (so nothing is left mounted).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fulltemp {

constexpr int kCannotMount = 77;

inline bool WriteProcFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A private mount namespace: directly as root, else inside a user namespace.
inline bool EnterMountNamespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  WriteProcFile("/proc/self/setgroups", "deny");
  return WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

inline void FillUp(const std::string& folder) {
  int fd = ::open((folder + "/fill").c_str(), O_WRONLY | O_CREAT, 0600);
  std::vector<char> block(4096, 0);
  while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace fulltemp

// Runs body(folder) in a child whose folder is a full file system. Answers
// body's result, or -1 when this machine cannot mount one (the caller skips).
inline int RunWithFullFolder(const std::function<int(const std::string& folder)>& body) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pxm-full-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return -1;
  const std::string folder = pattern;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!fulltemp::EnterMountNamespace() || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0)
      ::_exit(fulltemp::kCannotMount);
    fulltemp::FillUp(folder);
    const int result = body(folder);
    std::fflush(nullptr);
    ::_exit(result);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == fulltemp::kCannotMount) return WIFEXITED(status) ? -1 : 200;
  return WEXITSTATUS(status);
}
