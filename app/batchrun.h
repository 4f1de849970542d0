// The batch run over a worklist: which entries are converted and under
// which names (decided in worklist order, either all before the first
// conversion or each when its turn comes), then the conversions, one after
// another or several at once, until the end of the list or a cancel.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/convertfile.h"
#include "app/convsettings.h"
#include "app/outputnaming.h"
#include "app/shard.h"

class IImageEngine;
class RunJournal;

// Windows metafiles carry no signature to detect: they are taken by their
// .wmf or .emf extension, in any case.
bool IsMetafileName(const std::filesystem::path& path);
struct BatchRunState;

struct BatchEntry {
  std::filesystem::path source;
  std::string key;               // its path below the worklist's common folder
  bool mine = true;              // in the shard this process runs
  bool convert = false;          // exists, is an image and has a known extension
  std::filesystem::path output;  // decided when convert
  EntryResult verdict;           // when not convert: skipped or failed, and why
};

struct BatchProgress {
  size_t index;  // worklist index of the entry just finished
  size_t done;   // entries finished so far, this one included
  size_t total;
  const BatchEntry& entry;
  const EntryResult& result;
};

struct BatchSummary {
  size_t converted = 0;  // converted cleanly
  size_t warnings = 0;   // converted with a warning (EntryResult::warning)
  size_t failed = 0, skipped = 0;
  size_t notStarted = 0;  // left untouched by a cancel
  size_t earlier = 0;     // converted by an earlier run, as its journal says
  size_t otherShards = 0;  // entries left to the other shards
  bool cancelled = false;

  // Every entry of the run was converted cleanly.
  bool AllClean() const { return failed == 0 && skipped == 0 && warnings == 0 && !cancelled; }
};

struct BatchCallbacks {
  OverwriteQuestion askOverwrite;  // empty: the question is answered No
  // Called before an entry is converted and after every entry, converted
  // or not; never two calls at once, even when entries run in parallel.
  std::function<void(size_t index, const BatchEntry& entry)> started;
  std::function<void(const BatchProgress& progress)> finished;
};

// How one process takes part in a run split among several, or started again.
struct BatchScope {
  ShardChoice shard;  // the entries this process converts
  // Where the output names of the whole worklist are kept once decided,
  // for every process of the run to use; empty: this process decides them.
  std::filesystem::path namesFolder;
  // Records each finished entry; an entry it says is done (its output still
  // there, of the size recorded) is not converted again.
  RunJournal* journal = nullptr;
};

class BatchRun {
 public:
  // The engine, state and settings must outlive the run.
  BatchRun(IImageEngine& engine, BatchRunState& state, const ConversionSettings& settings);

  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;
  ~BatchRun();

  // Clears the remembered overwrite answer, then decides which entries are
  // converted: a missing file, a file an earlier entry already names
  // (through any path or link), a file whose content is no image (a .wmf
  // or .emf name counts as one) or an extension the format registry does
  // not claim is skipped. Names no output yet.
  // With a shard chosen, entries of other shards are only classified when
  // their names are still to be decided (planned is false).
  void Classify(const std::vector<std::filesystem::path>& worklist, const OverwriteQuestion& askOverwrite,
                bool planned = false);
  // Gives entry index its output name, asking the overwrite question (at
  // most once per run) when that name is taken. Entries are named in
  // worklist order; an entry whose name cannot be decided becomes a
  // failure. Does nothing for an entry that is not converted.
  void NameEntry(size_t index);
  // Limits the run to a shard, shares its names, records it (before Plan).
  void SetScope(const BatchScope& scope) { scope_ = scope; }
  // Classify, then every entry named: by the names kept in the scope's
  // names folder when a process of the run decided them already, else here
  // (and kept there when a folder is given). Throws std::runtime_error when
  // the kept names cannot be read or written.
  void Plan(const std::vector<std::filesystem::path>& worklist, const OverwriteQuestion& askOverwrite);
  const std::vector<BatchEntry>& Entries() const { return entries_; }

  // Converts one planned entry; distinct entries may be converted at once.
  // An entry the journal lists as done is not converted again: its result
  // is Skipped with doneEarlier set.
  EntryResult ConvertEntry(size_t index);
  // The number of entries of this process's shard.
  size_t MineCount() const;
  // Deletes the temporary files an earlier run of this shard, ended by a
  // crash, left beside the outputs it was writing; answers how many. Only
  // a journaled run owns its names well enough to do so: the journal's
  // lock keeps out another process of the same shard.
  size_t RemoveStaleTempFiles();

  // Runs every planned entry with up to jobs conversions at once (jobs 1:
  // in worklist order on this thread). An entry not started when
  // CancelRequested is set is not started at all.
  BatchSummary Run(int jobs, const BatchCallbacks& callbacks);

 private:
  IImageEngine& engine_;
  BatchRunState& state_;
  const ConversionSettings& settings_;
  std::vector<BatchEntry> entries_;
  std::unique_ptr<OutputPlanner> planner_;  // lives from Classify on
  BatchScope scope_;

  std::string RunKey() const;
  void ApplyNames(const std::vector<std::string>& names);
  std::optional<EntryResult> DoneEarlier(const BatchEntry& e);
  std::string Record(const PlacedOutput& placed, const BatchEntry& e);
  void RecordUnconverted(const BatchEntry& e, const EntryResult& result);
};

// Why path cannot be read as an image file ("no such file", "a folder, not a
// file", "cannot be read: Permission denied" ...); empty when it can.
std::string WhyNotReadable(const std::filesystem::path& path);

// Plan and Run together, as the front ends use them.
BatchSummary RunBatch(IImageEngine& engine, const std::vector<std::filesystem::path>& worklist, BatchRunState& state,
                      const ConversionSettings& settings, int jobs, const BatchCallbacks& callbacks);
