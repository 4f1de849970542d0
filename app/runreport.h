// The report of a batch run as JSON Lines: one object per entry (source,
// output, outcome, reason, bytes in and out, pixel size, milliseconds) and
// a last object with the totals, for scripts to read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct BatchSummary;
struct EntryResult;

// "converted", "converted with a warning", "skipped" or "failed".
std::string OutcomeName(const EntryResult& result);

// One entry's line, without its line end.
std::string ReportLine(const std::filesystem::path& source, const EntryResult& result);
// The totals' line, without its line end.
std::string ReportSummaryLine(const BatchSummary& summary, double milliseconds);

// A whole report: one line per entry given, then the totals.
std::string ReportText(const std::vector<std::pair<std::filesystem::path, EntryResult>>& entries,
                       const BatchSummary& summary, double milliseconds);

class RunReportFile {
 public:
  // Creates or empties the file; throws std::runtime_error when it cannot.
  explicit RunReportFile(const std::filesystem::path& file);
  // Each line is written whole and flushed, so that a report of a run cut
  // short still holds every entry finished. Safe from several threads.
  void Entry(const std::filesystem::path& source, const EntryResult& result);
  // The last line; false when any line could not be written.
  bool Finish(const BatchSummary& summary, double milliseconds);

 private:
  void Write(const std::string& line);

  std::filesystem::path file_;
  std::ofstream out_;
  std::mutex mutex_;
};
