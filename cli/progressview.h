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
  explicit ProgressView(bool terminal) : terminal_(terminal) {}
  void Started(size_t index, const BatchEntry& entry);
  void Finished(const BatchProgress& progress);
  void Summary(const BatchSummary& summary, size_t total);

 private:
  void DrawBar(const std::string& name);
  void ClearBar();

  bool terminal_;
  bool barShown_ = false;
  size_t done_ = 0, total_ = 0;
};
