// The journal of a batch run: an append-only file with one JSON line per
// finished entry, written and flushed to disk once the entry's output is in
// place, so that a run started again with it skips what is done. Each
// process keeps its own journal file (shards of one run share a folder,
// never a file): a lock keeps a second process out. A last line cut short by
// a crash is ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

struct JournalRecord {
  std::string key;  // the entry's path below the worklist's common folder
  uint64_t sourceDevice = 0, sourceInode = 0, sourceBytes = 0;
  std::string output;  // the file written, as this run named it
  uint64_t outputBytes = 0;
  std::string sha256;   // of the output's content
  std::string outcome;  // "converted", "converted with a warning", "skipped", "failed"
  std::string reason;
  bool verified = false;  // the output was read back and matched

  bool Converted() const { return outcome.rfind("converted", 0) == 0; }
};

class RunJournal {
 public:
  // Opens or creates the journal and reads the records already in it.
  // Throws std::runtime_error when it cannot, or when another process has
  // it open.
  explicit RunJournal(const std::filesystem::path& file);
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // The last record of the key saying it was converted; null when none.
  const JournalRecord* Converted(const std::string& key) const;
  // Appends one line and flushes it to disk; false with the reason when
  // the system refused. Safe from several threads.
  bool Append(const JournalRecord& record, std::string& error);

 private:
  std::filesystem::path file_;
  int fd_ = -1;
  std::mutex mutex_;
  std::unordered_map<std::string, JournalRecord> earlier_;  // converted entries of earlier runs
};

// The text a JSON line holds for s: names that are not UTF-8 are stored
// with their stray bytes replaced, and compared in that form.
std::string JsonSafe(const std::string& s);
