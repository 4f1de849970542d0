/*
 * Recreates the running program's surroundings in a temporary folder, then changes this process's
 * own environment, which the spawned copy receives through environ. The marker variable makes the
 * copy's call return -1, so its main runs the tests instead of staging again. The parent waits,
 * then removes the folder.
 */
#include "stagedcopy.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

int RunAsStagedCopy(int argc, char** argv, const char* folderPrefix) {
  if (std::getenv("PXM_STAGED_TEST")) return -1;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path binDir = self.parent_path();
  std::string pattern = (fs::temp_directory_path() / (std::string(folderPrefix) + "-XXXXXX")).string();
  // mkdtemp fills in the X's in place, so pattern holds the real folder name afterwards.
  if (!::mkdtemp(pattern.data())) {
    std::cerr << "cannot create a temporary folder\n";
    return 2;
  }
  const fs::path stage = pattern;
  // Stays 2 if a copy step throws or the spawn fails.
  int status = 2;
  try {
    fs::copy_file(self, stage / self.filename());
    fs::copy_file(binDir / "libmain.so", stage / "libmain.so");
    fs::copy(binDir / "help", stage / "help", fs::copy_options::recursive);
    fs::create_directory(stage / "config");

    const char* oldPath = std::getenv("LD_LIBRARY_PATH");
    // An empty old value adds no colon: the loader would read an empty entry as the current
    // directory.
    std::string libraryPath = binDir.string() + (oldPath && *oldPath ? ":" + std::string(oldPath) : "");
    ::setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (stage / "config").c_str(), 1);
    ::setenv("PXM_STAGED_TEST", "1", 1);
    ::setenv("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen", 1);

    const std::string copy = (stage / self.filename()).string();
    std::vector<char*> args{const_cast<char*>(copy.c_str())};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, copy.c_str(), nullptr, nullptr, args.data(), environ) == 0) {
      int waited = 0;
      // A copy killed by signal 11 gives 128 + 11 = 139.
      if (::waitpid(pid, &waited, 0) == pid)
        status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
    }
  } catch (const fs::filesystem_error& e) {
    std::cerr << "staging failed: " << e.what() << '\n';
  }
  std::error_code ignored;
  fs::remove_all(stage, ignored);
  return status;
}

