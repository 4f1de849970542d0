/*
 * Decides what happens to each entry of a worklist, then carries the decisions out and tallies the
 * results. Plan fills entries_: Classify gives an entry either a verdict or the convert flag, and
 * the names then come from the planner or from a names file shared between processes. Run passes
 * the indices of this shard's entries to ConvertEntry, which asks the journal first and calls
 * ConvertFile only for what is still to be done. SetScope must come before Plan, and
 * RemoveStaleTempFiles needs the outputs Plan has set. While Run is going entries_ is only read,
 * so workers share it without a lock.
 */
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
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "app/batchstate.h"
#include "app/decidednames.h"
#include "app/fileidentity.h"
#include "app/filehash.h"
#include "app/imageengine.h"
#include "app/runjournal.h"
#include "app/tempfile.h"

namespace fs = std::filesystem;

bool IsMetafileName(const fs::path& path) {
  std::string ext = path.extension().string();
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes outside ASCII.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".wmf" || ext == ".emf";
}

namespace {

// With an error_code, a path that cannot be examined answers false instead of throwing. Links are
// followed, so a link to a regular file counts as one.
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
  // Opening the file is the real test of access. Only regular files get this far, so the open
  // cannot block on a pipe that has no writer.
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

void BatchRun::Classify(const std::vector<fs::path>& worklist, const OverwriteQuestion& askOverwrite,
                        bool planned) {
  state_.OverwriteAsked = false;
  state_.Written.Clear();
  entries_.clear();
  entries_.reserve(worklist.size());
  // A fresh planner for each classification, as it holds this run's askOverwrite. It is told of
  // every regular source before the first name is decided; with names already kept, Plan never
  // asks it for one and the sources are left out.
  planner_ = std::make_unique<OutputPlanner>(state_, askOverwrite);
  if (!planned)
    for (const fs::path& source : worklist)
      if (IsRegularFile(source)) planner_->AddSource(source);
  const fs::path common = CommonFolder(worklist);

  // A file listed twice, under any names, is converted once: a second
  // conversion could delete the source the first still reads, or, when the
  // first wrote over its own source, delete that output.
  std::map<FileIdentity, size_t> firstEntryOf;
  for (const fs::path& source : worklist) {
    BatchEntry& e = entries_.emplace_back();
    e.source = source;
    e.key = RelativeKey(source, common);
    // The shard follows from the key and the shard count, not from the position in the list. The
    // key is relative to the common folder of the whole worklist, so processes given the same list
    // compute the same keys.
    e.mine = ShardOf(e.key, scope_.shard.count) == scope_.shard.index;
    // Only with names already kept can another shard's entry be passed over unread. Otherwise it
    // must be classified too, since names are decided for the whole worklist.
    if (planned && !e.mine) {
      e.verdict = Verdict(TEntryOutcome::Skipped, "left to another shard");
      continue;
    }
    if (std::string why = WhyNotReadable(source); !why.empty()) {
      // A file that is there but cannot be read is a failure, not a choice.
      const bool failed = IsRegularFile(source);
      e.verdict = Verdict(failed ? TEntryOutcome::Failed : TEntryOutcome::Skipped, std::move(why));
      continue;
    }
    if (auto id = IdentityOf(source)) {
      // emplace leaves an existing element alone, so the first entry stays the one referred to,
      // even if it later proves to be no image. Indices count from 0 and the message from 1: for
      // a.png followed by a link to it, entry index 1 is skipped as "the same file as entry 1
      // (a.png)".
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
  // An entry that already has an output keeps it, so a second call neither decides again nor
  // repeats the overwrite question.
  if (!e.convert || !e.output.empty()) return;
  try {
    e.output = planner_->Decide(e.source);
  } catch (const std::exception& ex) {
    e.convert = false;
    e.verdict = Verdict(TEntryOutcome::Failed, ex.what());
  }
}

// Builds the key that ties a names file to one run. Worklist order counts, as the entry keys are
// appended in turn, but the shard does not, so all shards of a run arrive at the same key. The
// destination is made absolute and normalised: "/w/out/./x" and "/w/out/x" give one key.
std::string BatchRun::RunKey() const {
  // What decides the names: the choices of the run and the worklist.
  std::string what = "pictomorph names 1\n" + std::to_string(state_.OutputFormatIndex) + "\n" + state_.NamePrefix +
                     "\n" + (state_.OverwriteExisting ? "overwrite" : "keep") + "\n" +
                     fs::absolute(state_.DestinationFolder).lexically_normal().string() + "\n";
  for (const BatchEntry& e : entries_) what += e.key + "\n";
  // Sixteen hex digits and the terminating zero. Zero padding keeps the length fixed: a hash of
  // 0x2a becomes "000000000000002a".
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv1a64(what)));
  return hex;
}

// Puts kept names over the entries by index, so names must be as long as entries_. An entry that
// Classify turned down keeps its verdict, whatever name was kept for it.
void BatchRun::ApplyNames(const std::vector<std::string>& names) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    BatchEntry& e = entries_[i];
    if (!e.convert) continue;
    // This also stops a duplicate whose first entry belongs to another shard: in a planned
    // Classify that first entry never reaches the identity map, so only the empty name tells.
    if (names[i].empty()) {
      e.convert = false;
      e.verdict = Verdict(TEntryOutcome::Skipped,
                          "no output name was decided for it when the run began (it was then no image to "
                          "convert, or the same file as an earlier entry)");
      continue;
    }
    e.output = state_.DestinationFolder / names[i];
  }
}

void BatchRun::Plan(const std::vector<fs::path>& worklist, const OverwriteQuestion& askOverwrite) {
  fs::path namesFile;
  std::string runKey;
  if (!scope_.namesFolder.empty()) {
    // The key needs the entries' keys only: a first pass that reads no file.
    entries_.clear();
    const fs::path common = CommonFolder(worklist);
    for (const fs::path& source : worklist) entries_.emplace_back().key = RelativeKey(source, common);
    runKey = RunKey();
    namesFile = DecidedNamesPath(scope_.namesFolder, runKey);
    if (auto names = ReadDecidedNames(namesFile, runKey, worklist.size())) {
      Classify(worklist, askOverwrite, true);
      ApplyNames(*names);
      return;
    }
  }
  // Starts entries_ afresh, dropping the ones that held only a key.
  Classify(worklist, askOverwrite);
  for (size_t i = 0; i < entries_.size(); ++i) NameEntry(i);
  if (namesFile.empty()) return;
  DecidedNames decided(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].convert) decided[i] = entries_[i].output.filename().string();
  const DecidedNames inForce = PublishDecidedNames(namesFile, runKey, decided);
  // The names in force may be other than those decided here; they then replace them, so that every
  // process writes to the same outputs.
  if (inForce != decided) ApplyNames(inForce);
}

size_t BatchRun::RemoveStaleTempFiles() {
  if (!scope_.journal) return 0;
  // Every folder is listed once, whatever the number of entries.
  std::map<fs::path, std::map<std::string, std::string>> patterns;  // folder -> head -> tail
  for (const BatchEntry& e : entries_) {
    if (!e.mine || !e.convert) continue;
    auto [head, tail] = TempFileNameParts(e.output);
    patterns[e.output.parent_path()].emplace(std::move(head), std::move(tail));
  }
  size_t removed = 0;
  for (const auto& [folder, heads] : patterns) {
    std::error_code ec;
    // A folder that cannot be listed, or fails midway, ends its own loop only; the other folders
    // are still searched. An output without a folder part is looked for in the current one.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() < kTempTagLength) continue;
      // A temporary name is a head ending in the mark, a tag of fixed length and a tail. The
      // output's own name may contain the mark as well, so each occurrence is tried as the end of
      // the head. Once the tag no longer fits, later occurrences leave even less room, hence the
      // break.
      for (size_t cut = name.find(kTempFileMark); cut != std::string::npos; cut = name.find(kTempFileMark, cut + 1)) {
        const size_t tag = cut + kTempFileMark.size();
        if (tag + kTempTagLength > name.size()) break;
        auto at = heads.find(name.substr(0, tag));
        if (at == heads.end() || name.substr(tag + kTempTagLength) != at->second) continue;
        std::error_code gone;
        if (fs::remove(it->path(), gone)) ++removed;
        break;
      }
    }
  }
  return removed;
}

size_t BatchRun::MineCount() const {
  return static_cast<size_t>(std::ranges::count_if(entries_, [](const BatchEntry& e) { return e.mine; }));
}

namespace {

// An empty optional means the size could not be read, which keeps a missing file apart from an
// empty one of 0 bytes.
std::optional<uint64_t> SizeOf(const fs::path& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

}  // namespace

std::optional<EntryResult> BatchRun::DoneEarlier(const BatchEntry& e) {
  if (!scope_.journal) return std::nullopt;
  const JournalRecord* done = scope_.journal->Converted(e.key);
  // A missing output has no size and so differs from any recorded one. With 5000 bytes recorded,
  // an output of 4200 bytes or none at all sends the entry to conversion again.
  if (!done || SizeOf(done->output) != done->outputBytes) return std::nullopt;
  // A source changed since is converted again, unless the output took its
  // very place.
  const std::optional<FileIdentity> sourceId = IdentityOf(e.source);
  // The test of sourceId comes first because two empty optionals compare equal: a source and an
  // output both without identity would pass for one file.
  const bool sourceIsOutput = sourceId && sourceId == IdentityOf(done->output);
  // A source that is gone does not undo the record, as an earlier run may have deleted it after
  // converting it.
  if (sourceId && !sourceIsOutput && SizeOf(e.source) != done->sourceBytes) return std::nullopt;
  EntryResult r = Verdict(TEntryOutcome::Skipped, "converted by an earlier run to " + done->output);
  r.doneEarlier = true;
  r.output = done->output;
  // A run ended between recording an output and deleting its original
  // leaves the deletion to this one: the same file, read back when written.
  const FileIdentity recorded{static_cast<dev_t>(done->sourceDevice), static_cast<ino_t>(done->sourceInode)};
  if (state_.DeleteOriginals && sourceId && !sourceIsOutput && *sourceId == recorded && done->verified &&
      done->outcome == "converted") {
    std::error_code ec;
    r.sourceDeleted = fs::remove(e.source, ec);
  }
  return r;
}

namespace {

// The identity is passed in because the name may lead elsewhere by now: once an output has
// replaced its source, looking it up here would find the output. The size is then the output's
// too, which does no harm, as DoneEarlier skips the size comparison in that case.
JournalRecord RecordOf(const BatchEntry& e, const std::optional<FileIdentity>& sourceId) {
  JournalRecord r;
  r.key = e.key;
  if (sourceId) {
    r.sourceDevice = sourceId->device;
    r.sourceInode = sourceId->inode;
  }
  r.sourceBytes = SizeOf(e.source).value_or(0);
  return r;
}

}  // namespace

// Runs as the hook of ConvertFile, after the rename and before the original is deleted. A
// non-empty answer becomes a warning on the result and keeps the original.
std::string BatchRun::Record(const PlacedOutput& placed, const BatchEntry& e) {
  JournalRecord r = RecordOf(e, placed.sourceId);
  r.output = placed.output.string();
  const std::optional<std::string> sha = Sha256OfFile(placed.output, r.outputBytes);
  if (!sha) return "the output could not be read to record it in the journal";
  r.sha256 = *sha;
  r.outcome = placed.warning ? "converted with a warning" : "converted";
  r.verified = placed.verified;
  std::string error;
  return scope_.journal->Append(r, error) ? std::string() : error;
}

void BatchRun::RecordUnconverted(const BatchEntry& e, const EntryResult& result) {
  if (!scope_.journal) return;
  JournalRecord r = RecordOf(e, IdentityOf(e.source));
  r.outcome = result.outcome == TEntryOutcome::Failed ? "failed" : "skipped";
  r.reason = result.reason;
  std::string error;
  scope_.journal->Append(r, error);  // such a line only informs: the entry is tried again anyway
}

EntryResult BatchRun::ConvertEntry(size_t index) {
  const BatchEntry& e = entries_.at(index);
  const auto start = std::chrono::steady_clock::now();
  const uint64_t inputBytes = SizeOf(e.source).value_or(0);  // before a deletion
  EntryResult result;
  // Asked before the convert flag, so that an entry whose source was deleted after an earlier
  // conversion is reported as done and not as "no such file".
  if (std::optional<EntryResult> done = DoneEarlier(e)) {
    result = std::move(*done);
  } else if (!e.convert) {
    result = e.verdict;
    RecordUnconverted(e, result);
  } else {
    OutputPlacedHook record;
    if (scope_.journal) record = [this, &e](const PlacedOutput& placed) { return Record(placed, e); };
    result = ConvertFile(engine_, e.source, e.output, state_, settings_, record);
    // A converted entry has already been journaled through the hook, so only the other outcomes
    // are recorded here.
    if (result.outcome != TEntryOutcome::Converted) RecordUnconverted(e, result);
  }
  result.inputBytes = inputBytes;
  if (!result.output.empty()) result.outputBytes = SizeOf(result.output).value_or(0);
  result.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return result;
}

BatchSummary BatchRun::Run(int jobs, const BatchCallbacks& callbacks) {
  const size_t total = MineCount();
  BatchSummary summary;
  summary.otherShards = entries_.size() - total;
  size_t done = 0;
  std::mutex mutex;  // guards summary, done and the callbacks

  auto runOne = [&](size_t i) {
    if (!entries_[i].mine) return;
    // A cancel does not end the loops: the remaining entries still pass through here to be
    // counted. If 4 of 10 entries had started, notStarted ends at 6, and those 4 run to their end.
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
    // Called without the lock, as conversions would otherwise run one at a time. The lock taken
    // after it covers the tally and the callback together, so done rises by one from each finished
    // call to the next.
    EntryResult result = ConvertEntry(i);
    std::lock_guard lock(mutex);
    ++done;
    switch (result.outcome) {
      case TEntryOutcome::Converted: ++(result.warning.empty() ? summary.converted : summary.warnings); break;
      case TEntryOutcome::Skipped: ++(result.doneEarlier ? summary.earlier : summary.skipped); break;
      case TEntryOutcome::Failed: ++summary.failed; break;
    }
    if (callbacks.finished) callbacks.finished(BatchProgress{i, done, total, entries_[i], result});
  };

  const size_t count = entries_.size();
  if (jobs <= 1 || total <= 1) {
    for (size_t i = 0; i < count; ++i) runOne(i);
    return summary;
  }
  // Each worker takes the next entry in worklist order until none is left.
  const int workers = static_cast<int>(std::min<size_t>(static_cast<size_t>(jobs), total));
  // Limits TBB for the whole process, including parallel work inside a conversion, until this
  // object goes out of scope when Run returns.
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(workers));
  tbb::task_arena arena(workers);
  std::atomic<size_t> next{0};
  arena.execute([&] {
    tbb::task_group group;
    for (int w = 0; w < workers; ++w)
      group.run([&] {
        // The atomic increment gives each index to one worker. Each worker also draws one index
        // past the end before it stops: 5 entries and 2 workers leave next at 7.
        for (size_t i = next++; i < count; i = next++) runOne(i);
      });
    // The tasks use locals of Run by reference, so they must all have ended before it returns.
    group.wait();
  });
  return summary;
}

// Sets no scope, so there is no names folder and no journal. All names are decided, and the
// overwrite question asked, before the first conversion starts.
BatchSummary RunBatch(IImageEngine& engine, const std::vector<fs::path>& worklist, BatchRunState& state,
                      const ConversionSettings& settings, int jobs, const BatchCallbacks& callbacks) {
  BatchRun run(engine, state, settings);
  run.Plan(worklist, callbacks.askOverwrite);
  return run.Run(jobs, callbacks);
}
