/*
 * Starts the real converter as a child process and ends it with SIGTERM while it is saving, then
 * checks that the destination holds no temporary file. An inotify watch on that folder supplies
 * the timing: the name of the first temporary file triggers the signal. The watch must be in place
 * before the fork, and the child must be waited for before the folder is read.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clirun.h"

namespace fs = std::filesystem;

namespace {

// A 24-bit BMP big enough that its save takes a while.
std::string BigBmp(int32_t side) {
  const uint32_t rowBytes = static_cast<uint32_t>(side) * 3;  // a multiple of 4 for even sides
  // Side 2000 gives rows of 6000 bytes, which need no padding, and 12,000,000 bytes of pixels.
  const uint32_t pixels = rowBytes * static_cast<uint32_t>(side);
  std::string bmp;
  // Appends the lowest bytes first, as BMP wants: 2835 in 4 bytes becomes 13 0B 00 00 in hex.
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  bmp += "BM";
  put(54 + pixels, 4), put(0, 4), put(54, 4);
  put(40, 4), put(static_cast<uint32_t>(side), 4), put(static_cast<uint32_t>(side), 4), put(1, 2), put(24, 2);
  put(0, 4), put(pixels, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
  for (uint32_t i = 0; i < pixels; ++i) bmp += static_cast<char>(i * 7 % 251);
  return bmp;
}

std::vector<std::string> TempFilesIn(const fs::path& folder) {
  std::vector<std::string> found;
  for (const std::string& name : FileNames(folder))
    if (name.find(".pxtmp-") != std::string::npos) found.push_back(name);
  return found;
}

// A signal that ends the program in the middle of a save leaves no
// half-written temporary file in the destination folder.
TEST(CliSignals, EndingInTheMiddleOfASaveLeavesNoTemporaryFile) {
  ScratchDir dir;
  const std::string image = BigBmp(2000);
  // The list starts with the program name because it goes straight to execv as argv.
  std::vector<std::string> args = {"pictomorph-cli", "convert", "--format", "bmp", "--jobs", "1", "--dest",
                                   (dir / "OUT").string()};
  for (int i = 0; i < 4; ++i) {
    const fs::path source = dir / ("p" + std::to_string(i) + ".bmp");
    WriteText(source, image);
    args.push_back(source.string());
  }
  // The watch needs an existing folder, so the converter cannot be left to create it.
  fs::create_directories(dir / "OUT");

  {
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Set before the fork, so a file created right after the child starts is still queued for the
    // read below.
    ASSERT_GE(inotify_add_watch(watch, (dir / "OUT").c_str(), IN_CREATE), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test, or it would run the rest of the suite a second
    // time; hence _exit if execv fails.
    if (child == 0) {
      const int devNull = ::open("/dev/null", O_WRONLY);
      ::dup2(devNull, STDOUT_FILENO);
      ::dup2(devNull, STDERR_FILENO);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv((fs::path(PXM_BIN_DIR) / "pictomorph-cli").c_str(), argv.data());
      ::_exit(127);
    }
    // The first temporary file appears when the first save starts.
    alignas(inotify_event) char events[4096];
    bool sent = false;
    while (!sent) {
      const ssize_t n = ::read(watch, events, sizeof events);
      ASSERT_GT(n, 0);
      // One read can return several events of different lengths. Each is followed by len bytes of
      // name, so the step is the fixed part plus len.
      for (char* p = events; p < events + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len && std::string(e->name).find(".pxtmp-") != std::string::npos && !sent) {
          ::kill(child, SIGTERM);
          sent = true;
        }
        p += sizeof(inotify_event) + e->len;
      }
    }
    ::close(watch);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exiting with a status after cleaning up would not pass: the parent must see that the signal
    // itself ended the program.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(TempFilesIn(dir / "OUT"), std::vector<std::string>{});
  }
}

}  // namespace
