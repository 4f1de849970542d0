// The test program first copies itself, the options library and the help
// pages into a fresh temporary folder and runs that copy: the library finds
// settings.ini in the folder of the program that loaded it, so each run gets
// its own empty settings file and its own user settings folder, and runs
// never disturb each other or the build. The build folder, which holds the
// real library, goes on the library search path of the copy, so the loader
// tests can tell that a library found by searching is never used.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "suites.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

int RunStagedCopy(int argc, char** argv) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path binDir = self.parent_path();
  std::string pattern = (fs::temp_directory_path() / "optionsdlg-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::cerr << "cannot create a temporary folder\n";
    return 2;
  }
  const fs::path stage = pattern;
  int status = 2;
  try {
    fs::copy_file(self, stage / self.filename());
    fs::copy_file(binDir / "libmain.so", stage / "libmain.so");
    fs::copy(binDir / "help", stage / "help", fs::copy_options::recursive);
    fs::create_directory(stage / "config");

    const char* oldPath = std::getenv("LD_LIBRARY_PATH");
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

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("PXM_STAGED_TEST")) return RunStagedCopy(argc, argv);

  QApplication app(argc, argv);
  std::map<std::string, std::unique_ptr<QObject>> suites;
  suites["FormatDialogs"] = MakeFormatDialogsTest();
  suites["GeneralDialogs"] = MakeGeneralDialogsTest();
  suites["Loader"] = MakeLoaderTest();

  // The first argument may name one suite; the rest go to Qt Test.
  std::vector<char*> rest{argv[0]};
  std::vector<QObject*> chosen;
  int next = 1;
  if (argc > 1 && suites.count(argv[1])) {
    chosen.push_back(suites[argv[1]].get());
    next = 2;
  } else {
    for (auto& [name, suite] : suites) chosen.push_back(suite.get());
  }
  for (int i = next; i < argc; ++i) rest.push_back(argv[i]);
  int failures = 0;
  for (QObject* suite : chosen) failures += QTest::qExec(suite, int(rest.size()), rest.data());
  return failures ? 1 : 0;
}
