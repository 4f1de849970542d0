// Runs the built pictomorph-cli and captures what it printed and its exit
// status.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs in folder, with the program's output collected in files there;
// environment settings ("TMPDIR=/x") may be given for the program.
inline CliResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& folder,
                        const std::vector<std::string>& environment = {}) {
  const std::filesystem::path exe = std::filesystem::path(PXM_BIN_DIR) / "pictomorph-cli";
  const std::filesystem::path out = folder / ".cli-out", err = folder / ".cli-err";
  std::string cmd = "cd " + ShellQuote(folder.string()) + " && ";
  if (!environment.empty()) cmd += "env ";
  for (const std::string& e : environment) cmd += ShellQuote(e) + " ";
  cmd += ShellQuote(exe.string());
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

// Runs the program directly (no shell in between) and answers, besides its
// output and status, the most memory it held at once (peak resident size).
inline CliResult RunCliMeasured(const std::vector<std::string>& args, const std::filesystem::path& folder,
                                int64_t& peakBytes) {
  const std::string exe = (std::filesystem::path(PXM_BIN_DIR) / "pictomorph-cli").string();
  const std::filesystem::path out = folder / ".cli-out", err = folder / ".cli-err";
  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  CliResult r;
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  peakBytes = static_cast<int64_t>(usage.ru_maxrss) * 1024;
  r.out = ReadText(out);
  r.err = ReadText(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}
