/*
 * Turns entry results and run totals into JSON Lines, either as one string or line by line into a
 * file. Both ways build their lines with ReportLine and ReportSummaryLine, so the format is the
 * same. Write failures are not reported per entry: they stay in the stream's state until Finish
 * returns it.
 */
#include "app/runreport.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/batchrun.h"
#include "app/convertfile.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Control characters come out as \u escapes; bytes that are not UTF-8
// (file names may hold any) as the replacement character.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string OutcomeName(const EntryResult& r) {
  switch (r.outcome) {
    case TEntryOutcome::Converted: return r.warning.empty() ? "converted" : "converted with a warning";
    case TEntryOutcome::Skipped: return "skipped";
    case TEntryOutcome::Failed: return "failed";
  }
  return "failed";
}

std::string ReportLine(const fs::path& source, const EntryResult& r) {
  json j = {{"source", source.string()}, {"outcome", OutcomeName(r)}};
  // Output, reason and pixels are written as null when there is nothing to tell, so a reader finds
  // these names in each entry's line. The flags at the end appear only when true.
  j["output"] = r.output.empty() ? json(nullptr) : json(r.output.string());
  // A converted entry has its warning reported under "reason".
  const std::string reason = r.outcome == TEntryOutcome::Converted ? r.warning : r.reason;
  j["reason"] = reason.empty() ? json(nullptr) : json(reason);
  j["input_bytes"] = r.inputBytes;
  j["output_bytes"] = r.outputBytes;
  if (r.width > 0 && r.height > 0)
    j["pixels"] = {{"width", r.width}, {"height", r.height}};
  else
    j["pixels"] = nullptr;
  // Adding a half before the cast, which cuts off the fraction, rounds to the nearest: 12.4 gives
  // 12 and 12.5 gives 13.
  j["milliseconds"] = static_cast<int64_t>(r.milliseconds + 0.5);
  if (r.doneEarlier) j["done_earlier"] = true;
  if (r.verified) j["verified"] = true;
  if (r.sourceDeleted) j["source_deleted"] = true;
  return Dump(j);
}

std::string ReportSummaryLine(const BatchSummary& s, double milliseconds) {
  // The totals sit inside one "summary" object, which tells this line from an entry's line.
  const json j = {{"summary",
                   {{"converted", s.converted},
                    {"converted_with_warning", s.warnings},
                    {"skipped", s.skipped},
                    {"failed", s.failed},
                    {"done_earlier", s.earlier},
                    {"not_started", s.notStarted},
                    {"other_shards", s.otherShards},
                    {"cancelled", s.cancelled},
                    {"milliseconds", static_cast<int64_t>(milliseconds + 0.5)}}}};
  return Dump(j);
}

std::string ReportText(const std::vector<std::pair<fs::path, EntryResult>>& entries, const BatchSummary& summary,
                       double milliseconds) {
  std::string text;
  for (const auto& [source, result] : entries) text += ReportLine(source, result) + '\n';
  return text + ReportSummaryLine(summary, milliseconds) + '\n';
}

RunReportFile::RunReportFile(const fs::path& file) : file_(file) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  out_.open(file, std::ios::binary | std::ios::trunc);
  if (!out_) throw std::runtime_error("cannot write the report " + file.string());
}

// Once a write fails the stream stays in its failed state and later lines are not written. The
// flush hands the line to the system but does not force it to disk.
void RunReportFile::Write(const std::string& line) {
  std::lock_guard lock(mutex_);
  out_ << line << '\n';
  out_.flush();
}

void RunReportFile::Entry(const fs::path& source, const EntryResult& result) { Write(ReportLine(source, result)); }

bool RunReportFile::Finish(const BatchSummary& summary, double milliseconds) {
  // Write locks the mutex itself, so it must return before the lock below is taken; std::mutex
  // cannot be locked twice by one thread.
  Write(ReportSummaryLine(summary, milliseconds));
  std::lock_guard lock(mutex_);
  return static_cast<bool>(out_);
}
