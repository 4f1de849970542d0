// A file written under a temporary name beside its final place and renamed
// over it only when complete, so a failed or interrupted write never leaves
// a broken file and never destroys the file it was to replace.
#pragma once

#include <filesystem>
#include <string>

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

  // Renames the temporary file over the target (replacing it atomically);
  // answers false and fills error when that fails, the temporary file then
  // being deleted.
  bool Commit(std::string& error);
  // Deletes the temporary file now.
  void Discard();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int slot_ = -1;  // where RemoveUnfinishedTempFiles finds temp_; -1: nowhere
  bool done_ = false;
};

// Deletes the temporary file of every ReplacingTempFile of this process
// that is neither committed nor discarded yet. Safe to call from a signal
// handler, for a process about to end on a signal: destructors will not
// run then.
void RemoveUnfinishedTempFiles() noexcept;

// Stores text through a ReplacingTempFile, creating the folder when needed.
bool WriteFileReplacing(const std::filesystem::path& path, const std::string& text);
