// Running ImageMagick and exiftool from tests that make their fixtures with
// them or read their results back through them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "clirun.h"

// Runs a shell command in folder, output discarded; true when it succeeded.
inline bool ShellIn(const std::filesystem::path& folder, const std::string& command) {
  const std::string cmd = "cd " + ShellQuote(folder.string()) + " && " + command + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline bool ImageToolsPresent() {
  return std::system("exiftool -ver >/dev/null 2>&1") == 0 &&
         std::system("/usr/bin/convert -version >/dev/null 2>&1") == 0;
}
