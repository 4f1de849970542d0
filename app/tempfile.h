// A file written under a temporary name beside its final place and renamed
// over it only when complete, so a failed or interrupted write never leaves
// a broken file and never destroys the file it was to replace.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

class ReplacingTempFile {
 public:
  // Creates an empty temporary file, exclusively and under a name no other
  // file has, in the folder of target; it keeps target's extension. Throws
  // std::filesystem::filesystem_error when the folder refuses it.
  explicit ReplacingTempFile(const std::filesystem::path& target);
  // Deletes the temporary file unless Commit succeeded.
  ~ReplacingTempFile();
  ReplacingTempFile(const ReplacingTempFile&) = delete;
  ReplacingTempFile& operator=(const ReplacingTempFile&) = delete;

  const std::filesystem::path& Path() const { return temp_; }
  const std::filesystem::path& Target() const { return target_; }

  // Flushes the temporary file to disk, renames it over the target
  // (replacing it atomically) and flushes the folder, so that the new name
  // survives a crash; answers false and fills error when any of that
  // fails, the temporary file being deleted when the rename did not
  // happen.
  bool Commit(std::string& error);
  // Commit to target instead (which becomes Target()); with replace
  // false, a file target already names is never replaced: the answer is
  // then false with taken set, and the temporary file stays for another
  // try.
  bool CommitAs(const std::filesystem::path& target, bool replace, std::string& error, bool& taken);
  // Deletes the temporary file now.
  void Discard();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int slot_ = -1;  // where RemoveUnfinishedTempFiles finds temp_; -1: nowhere
  bool done_ = false;
};

// Flushes a file's data, or a folder's entries, to disk (fsync); false
// with the reason when the system reports an error.
bool SyncPath(const std::filesystem::path& path, bool folder, std::string& error);

// The name of a temporary file for target carrying tag: hidden, keeping
// target's extension, never longer than NAME_MAX bytes.
std::string TempFileNameFor(const std::filesystem::path& target, const std::string& tag);

// Where the random tag of TempFileNameFor's names sits, and its length:
// names of one target differ only there.
constexpr size_t kTempTagLength = 8;
// What every temporary name holds just before its tag.
constexpr std::string_view kTempFileMark = ".pxtmp-";
// The parts of target's temporary names before and after the tag.
std::pair<std::string, std::string> TempFileNameParts(const std::filesystem::path& target);

// Deletes the temporary file of every ReplacingTempFile of this process
// that is neither committed nor discarded yet. Safe to call from a signal
// handler, for a process about to end on a signal: destructors will not
// run then.
void RemoveUnfinishedTempFiles() noexcept;

// Stores text through a ReplacingTempFile, creating the folder when needed.
bool WriteFileReplacing(const std::filesystem::path& path, const std::string& text);
