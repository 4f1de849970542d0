// Output file names: the name a source gets in the chosen format, the
// overwrite policy, and the numbered alternative when a name is taken.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/fileidentity.h"

struct BatchRunState;

// folder / (prefix + the source's file name with the letters of its
// extension replaced by the format's extension): photo.tiff -> photo.gif.
std::filesystem::path OutputPathFor(const std::filesystem::path& source, const std::filesystem::path& folder,
                                    const std::string& prefix, int formatIndex);

// The first of path with "~1", "~2" ... "~99999" put before the dot of its
// extension for which taken answers false; when all are taken, the ~99999
// name.
std::filesystem::path MakeUniqueName(const std::filesystem::path& path,
                                     const std::function<bool(const std::filesystem::path&)>& taken);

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
class OutputPlanner {
 public:
  // ask may be empty: the question is then answered No.
  OutputPlanner(BatchRunState& state, OverwriteQuestion ask);

  // Marks a path as the source of an entry of this run.
  void AddSource(const std::filesystem::path& source);
  // The output path for source, claimed for it.
  std::filesystem::path Decide(const std::filesystem::path& source);

  static std::string QuestionFor(const std::filesystem::path& output);

 private:
  bool Claimed(const std::filesystem::path& path, const std::optional<FileIdentity>& ownSource) const;

  BatchRunState& state_;
  OverwriteQuestion ask_;
  std::set<std::filesystem::path> claimed_;  // canonical paths of the names given
  std::set<FileIdentity> claimedFiles_;      // the files existing under them
  std::set<FileIdentity> sources_;
};

// The path with symbolic links and dot entries resolved as far as it exists.
std::filesystem::path CanonicalPath(const std::filesystem::path& path);
