/*
 * Prints how a batch is going, either as a bar redrawn in place or as numbered result lines, with
 * warnings, skips and failures going to standard error. Finished stores the new done count, wipes
 * the bar so that messages start on a clean row, and draws it again beneath them. Summary wipes
 * the bar and prints the totals. barShown_ records whether there is a bar to wipe.
 */
#include "cli/progressview.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "app/batchrun.h"
#include "app/displaytext.h"

namespace {

// A reported width of 20 or less, 0 included, counts as unknown and gives 80, so DrawBar can
// subtract from the result without going below zero.
int TerminalWidth() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col;
  return 80;
}

}  // namespace

void ProgressView::DrawBar(const std::string& name) {
  constexpr int kBarWidth = 30;
  // Multiplies before dividing to keep the fraction: 7 of 20 gives 210 / 20 = 10 cells. An empty
  // batch shows a full bar instead of dividing by zero. done_ must not exceed total_, or the count
  // of dashes below would turn negative.
  const int filled = total_ ? static_cast<int>(done_ * kBarWidth / total_) : kBarWidth;
  std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), '-') + "] " + std::to_string(done_) + "/" +
                     std::to_string(total_) + "  " + name;
  // One column is left free so the line does not wrap; \r returns only to the start of the current
  // row.
  line.resize(std::min(line.size(), static_cast<size_t>(TerminalWidth() - 1)));
  std::printf("\r\033[K%s", line.c_str());
  // The bar ends without a newline, so a line-buffered stdout would hold it back.
  std::fflush(stdout);
  barShown_ = true;
}

void ProgressView::ClearBar() {
  if (!barShown_) return;
  std::printf("\r\033[K");
  std::fflush(stdout);
  barShown_ = false;
}

void ProgressView::Started(size_t, const BatchEntry& entry) {
  if (terminal_) DrawBar(ForDisplay(entry.source.filename().string()));
}

void ProgressView::Finished(const BatchProgress& p) {
  done_ = p.done;
  // Names and messages come from outside: shown without control
  // characters or web-address credentials.
  const std::string source = ForDisplay(p.entry.source.string());
  const EntryResult& r = p.result;
  const std::string output = ForDisplay(r.output.string());
  if (terminal_) ClearBar();
  switch (r.outcome) {
    case TEntryOutcome::Converted:
      if (!terminal_) std::printf("[%zu/%zu] %s -> %s\n", p.done, p.total, source.c_str(), output.c_str());
      if (!r.warning.empty())
        std::fprintf(stderr, "%s: converted with a warning to %s: %s\n", source.c_str(), output.c_str(),
                     ForDisplay(r.warning).c_str());
      break;
    case TEntryOutcome::Skipped:
      if (r.doneEarlier) {
        if (!terminal_) std::printf("[%zu/%zu] %s = %s (done earlier)\n", p.done, p.total, source.c_str(), output.c_str());
        break;
      }
      std::fprintf(stderr, "%s: skipped: %s\n", source.c_str(), ForDisplay(r.reason).c_str());
      break;
    case TEntryOutcome::Failed:
      std::fprintf(stderr, "%s: failed: %s\n", source.c_str(), ForDisplay(r.reason).c_str());
      break;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  if (terminal_) DrawBar(ForDisplay(p.entry.source.filename().string()));
}

void ProgressView::Summary(const BatchSummary& s) {
  if (terminal_) ClearBar();
  // Files converted with a warning are counted apart from s.converted, so both are added.
  std::printf("Converted %zu of %zu files", s.converted + s.warnings, total_);
  std::string details;
  auto add = [&](size_t n, const char* what) {
    // Zero counts are left out, and the comma goes only before a later part: 2 failed and 1
    // skipped give "2 failed, 1 skipped".
    if (n) details += (details.empty() ? "" : ", ") + std::to_string(n) + " " + what;
  };
  add(s.warnings, s.warnings == 1 ? "with a warning" : "with warnings");
  add(s.failed, "failed");
  add(s.skipped, "skipped");
  add(s.earlier, "done by an earlier run");
  if (!details.empty()) std::printf(" (%s)", details.c_str());
  std::printf(".\n");
  if (s.cancelled) std::printf("Cancelled: %zu files were not started.\n", s.notStarted);
  std::fflush(stdout);
}
