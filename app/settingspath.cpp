/*
 * Chooses where the settings live by testing whether the program's folder can be written, and
 * falls back to a per-user folder. The choice is made afresh on each call, so it can change when
 * permissions do.
 */
#include "app/settingspath.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "app/tempfile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "settings.ini";

// Tried rather than asked with access(): root passes every permission test
// yet cannot write to a read-only mount.
bool CanWriteSettingsIn(const fs::path& folder) {
  const fs::path file = folder / kFileName;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    // Opened without O_CREAT or O_TRUNC, so the test leaves the file's content as it is.
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }
  try {
    // Creates a file beside settings.ini, not settings.ini itself, and throws when the folder
    // refuses it.
    ReplacingTempFile probe(file);  // removed again when it goes out of scope
    return true;
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

fs::path HomeFolder(const char* home) {
  // An empty HOME counts as unset; the user database is asked next.
  if (home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return exe.parent_path();
}

fs::path SettingsFilePathFor(const fs::path& programFolder, const char* xdgConfigHome, const char* home) {
  // An empty folder is passed over, as the test would otherwise look in the current folder.
  if (!programFolder.empty() && CanWriteSettingsIn(programFolder)) return programFolder / kFileName;
  fs::path config;
  if (xdgConfigHome && *xdgConfigHome && fs::path(xdgConfigHome).is_absolute())
    config = xdgConfigHome;
  else
    config = HomeFolder(home) / ".config";
  return config / "Pictomorph" / kFileName;
}

fs::path SettingsFilePath() {
  return SettingsFilePathFor(ProgramFolder(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}
