#include "app/batchrun.h"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "app/batchstate.h"
#include "app/fileidentity.h"
#include "app/imageengine.h"

namespace fs = std::filesystem;

bool IsMetafileName(const fs::path& path) {
  std::string ext = path.extension().string();
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".wmf" || ext == ".emf";
}

namespace {

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::string WhyNotReadable(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return "no such file";
  if (fs::is_directory(status)) return "a folder, not a file";
  if (!fs::is_regular_file(status)) return "not a regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  ::close(fd);
  return {};
}

namespace {

EntryResult Verdict(TEntryOutcome outcome, std::string reason) {
  EntryResult r;
  r.outcome = outcome;
  r.reason = std::move(reason);
  return r;
}

}  // namespace

BatchRun::BatchRun(IImageEngine& engine, BatchRunState& state, const ConversionSettings& settings)
    : engine_(engine), state_(state), settings_(settings) {}

BatchRun::~BatchRun() = default;

void BatchRun::Classify(const std::vector<fs::path>& worklist, const OverwriteQuestion& askOverwrite) {
  state_.OverwriteAsked = false;
  state_.Written.Clear();
  entries_.clear();
  entries_.reserve(worklist.size());
  planner_ = std::make_unique<OutputPlanner>(state_, askOverwrite);
  for (const fs::path& source : worklist)
    if (IsRegularFile(source)) planner_->AddSource(source);

  // A file listed twice, under any names, is converted once: a second
  // conversion could delete the source the first still reads, or, when the
  // first wrote over its own source, delete that output.
  std::map<FileIdentity, size_t> firstEntryOf;
  for (const fs::path& source : worklist) {
    BatchEntry& e = entries_.emplace_back();
    e.source = source;
    if (std::string why = WhyNotReadable(source); !why.empty()) {
      // A file that is there but cannot be read is a failure, not a choice.
      const bool failed = IsRegularFile(source);
      e.verdict = Verdict(failed ? TEntryOutcome::Failed : TEntryOutcome::Skipped, std::move(why));
      continue;
    }
    if (auto id = IdentityOf(source)) {
      auto [first, added] = firstEntryOf.emplace(*id, entries_.size() - 1);
      if (!added) {
        e.verdict = Verdict(TEntryOutcome::Skipped, "the same file as entry " + std::to_string(first->second + 1) +
                                                        " (" + entries_[first->second].source.string() + ")");
        continue;
      }
    }
    try {
      // The content decides, whatever the extension says: the load reads
      // a file under the wrong name, or under none, as what it holds.
      if (!IsMetafileName(source) && engine_.DetectFormat(source) == 0) {
        e.verdict = Verdict(TEntryOutcome::Skipped, "not a recognised image");
      } else {
        e.convert = true;
      }
    } catch (const std::exception& ex) {
      e.verdict = Verdict(TEntryOutcome::Failed, ex.what());
    }
  }
}

void BatchRun::NameEntry(size_t index) {
  BatchEntry& e = entries_.at(index);
  if (!e.convert || !e.output.empty()) return;
  try {
    e.output = planner_->Decide(e.source);
  } catch (const std::exception& ex) {
    e.convert = false;
    e.verdict = Verdict(TEntryOutcome::Failed, ex.what());
  }
}

void BatchRun::Plan(const std::vector<fs::path>& worklist, const OverwriteQuestion& askOverwrite) {
  Classify(worklist, askOverwrite);
  for (size_t i = 0; i < entries_.size(); ++i) NameEntry(i);
}

EntryResult BatchRun::ConvertEntry(size_t index) {
  const BatchEntry& e = entries_.at(index);
  if (!e.convert) return e.verdict;
  return ConvertFile(engine_, e.source, e.output, state_, settings_);
}

BatchSummary BatchRun::Run(int jobs, const BatchCallbacks& callbacks) {
  const size_t total = entries_.size();
  BatchSummary summary;
  size_t done = 0;
  std::mutex mutex;  // guards summary, done and the callbacks

  auto runOne = [&](size_t i) {
    if (state_.CancelRequested) {
      std::lock_guard lock(mutex);
      summary.cancelled = true;
      ++summary.notStarted;
      return;
    }
    state_.CurrentIndex = static_cast<int32_t>(i);
    if (callbacks.started) {
      std::lock_guard lock(mutex);
      callbacks.started(i, entries_[i]);
    }
    EntryResult result = ConvertEntry(i);
    std::lock_guard lock(mutex);
    ++done;
    switch (result.outcome) {
      case TEntryOutcome::Converted: ++(result.warning.empty() ? summary.converted : summary.warnings); break;
      case TEntryOutcome::Skipped: ++summary.skipped; break;
      case TEntryOutcome::Failed: ++summary.failed; break;
    }
    if (callbacks.finished) callbacks.finished(BatchProgress{i, done, total, entries_[i], result});
  };

  if (jobs <= 1 || total <= 1) {
    for (size_t i = 0; i < total; ++i) runOne(i);
    return summary;
  }
  // Each worker takes the next entry in worklist order until none is left.
  const int workers = static_cast<int>(std::min<size_t>(static_cast<size_t>(jobs), total));
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(workers));
  tbb::task_arena arena(workers);
  std::atomic<size_t> next{0};
  arena.execute([&] {
    tbb::task_group group;
    for (int w = 0; w < workers; ++w)
      group.run([&] {
        for (size_t i = next++; i < total; i = next++) runOne(i);
      });
    group.wait();
  });
  return summary;
}

BatchSummary RunBatch(IImageEngine& engine, const std::vector<fs::path>& worklist, BatchRunState& state,
                      const ConversionSettings& settings, int jobs, const BatchCallbacks& callbacks) {
  BatchRun run(engine, state, settings);
  run.Plan(worklist, callbacks.askOverwrite);
  return run.Run(jobs, callbacks);
}
