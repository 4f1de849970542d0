// Output file names: the name a source gets in the chosen format, the
// overwrite policy, and the numbered alternative when a name is taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "app/fileidentity.h"

struct BatchRunState;

// folder / (prefix + the source's file name with the letters of its
// extension replaced by the format's extension): photo.tiff -> photo.gif.
std::filesystem::path OutputPathFor(const std::filesystem::path& source, const std::filesystem::path& folder,
                                    const std::string& prefix, int formatIndex);

// The highest number a clashing name gets ("photo~99999.gif").
constexpr int kMaxNameNumber = 99999;

// The first of path with "~first", "~first+1" ... "~limit" put before the dot
// of its extension for which taken answers false; nothing when every one is
// taken, so that no file is ever overwritten for want of a name.
std::optional<std::filesystem::path> MakeUniqueName(const std::filesystem::path& path,
                                                    const std::function<bool(const std::filesystem::path&)>& taken,
                                                    int first = 1, int limit = kMaxNameNumber);

// Asked whether an existing file may be replaced; the text is the question
// for the user. Answers true for Yes.
using OverwriteQuestion = std::function<bool(const std::string& question)>;

// Decides the output path of each entry of one run, in worklist order. A
// name already given to an earlier entry of the run, or leading to the
// source of another entry, is never given again, so no two entries write
// one file and no entry replaces a source not yet converted, whatever
// order the conversions then run in. Existing files are compared by
// identity (FileIdentity), whatever names lead to them. Only files that
// existed before are subject to the overwrite policy.
//
// Numbered names cost the same for the ten-thousandth "cover.jpg" as for the
// first: each destination folder is listed once, and per folder and name the
// number after the last one handed out is where the next search starts. The
// names are still those of the first-free rule, since a name taken during
// planning stays taken: the run never frees a name it has seen taken.
class OutputPlanner {
 public:
  // ask may be empty: the question is then answered No.
  OutputPlanner(BatchRunState& state, OverwriteQuestion ask, int numberLimit = kMaxNameNumber);

  // Marks a path as the source of an entry of this run.
  void AddSource(const std::filesystem::path& source);
  // The output path for source, claimed for it. Throws when the name and
  // every numbered alternative are taken.
  std::filesystem::path Decide(const std::filesystem::path& source);

  static std::string QuestionFor(const std::filesystem::path& output);

  // Work done so far: candidate names examined, and calls that reach the
  // file system (a folder listing counts once).
  struct Work {
    uint64_t probes = 0;
    uint64_t fileSystemCalls = 0;
  };
  const Work& WorkDone() const { return work_; }

 private:
  bool Claimed(const std::filesystem::path& path, const std::optional<FileIdentity>& ownSource);
  std::filesystem::path Numbered(const std::filesystem::path& output);
  // The names in a folder when it was first listed; nothing when it cannot be.
  const std::optional<std::unordered_set<std::string>>& ListingOf(const std::filesystem::path& folder);
  bool Exists(const std::filesystem::path& path);
  std::optional<FileIdentity> Identity(const std::filesystem::path& path);
  std::filesystem::path Canonical(const std::filesystem::path& path);

  BatchRunState& state_;
  OverwriteQuestion ask_;
  int numberLimit_;
  std::unordered_set<std::string> claimed_;  // canonical paths of the names given
  std::set<FileIdentity> claimedFiles_;      // the files existing under them
  std::set<FileIdentity> sources_;
  std::unordered_map<std::string, std::optional<std::unordered_set<std::string>>> listings_;
  std::unordered_map<std::string, int> nextNumber_;  // per folder and name: where the next search starts
  Work work_;
};

// The path with symbolic links and dot entries resolved as far as it exists.
std::filesystem::path CanonicalPath(const std::filesystem::path& path);
