// Runs the built pictomorph-cli and captures what it printed and its exit
// status.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scratchdir.h"

struct CliResult {
  int status = -1;
  std::string out, err;
};

inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs in folder, with the program's output collected in files there.
inline CliResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& folder) {
  const std::filesystem::path exe = std::filesystem::path(PXM_BIN_DIR) / "pictomorph-cli";
  const std::filesystem::path out = folder / ".cli-out", err = folder / ".cli-err";
  std::string cmd = "cd " + ShellQuote(folder.string()) + " && " + ShellQuote(exe.string());
  for (const std::string& a : args) cmd += " " + ShellQuote(a);
  cmd += " >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string()) + " </dev/null";
  CliResult r;
  int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadText(out);
  r.err = ReadText(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}
