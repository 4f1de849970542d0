// What pictomorph-cli shows while a batch runs: a progress bar on a
// terminal, one plain line per file otherwise, and on either a line on
// standard error for every file that was not converted, with the reason.
#pragma once

#include <cstddef>
#include <string>

struct BatchEntry;
struct BatchProgress;
struct BatchSummary;

class ProgressView {
 public:
  ProgressView(bool terminal, size_t total) : terminal_(terminal), total_(total) {}
  void Started(size_t index, const BatchEntry& entry);
  void Finished(const BatchProgress& progress);
  void Summary(const BatchSummary& summary);

 private:
  void DrawBar(const std::string& name);
  void ClearBar();

  bool terminal_;
  bool barShown_ = false;
  size_t total_;
  size_t done_ = 0;
};
