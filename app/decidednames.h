// The output names of a whole worklist, decided once and kept in a file
// that every later process of the same run reads instead of deciding them
// again: shards of a run, on any machine and in any order, and runs started
// again after a crash then write the names one uninterrupted run would
// have written, whatever files the others have written meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One file name (without folder) per worklist entry; empty for an entry
// that got none.
using DecidedNames = std::vector<std::string>;

// Where the names of the run identified by runKey are kept, in folder.
std::filesystem::path DecidedNamesPath(const std::filesystem::path& folder, const std::string& runKey);

// The names kept at path, when the file is there and was made for runKey
// and a worklist of this many entries.
std::optional<DecidedNames> ReadDecidedNames(const std::filesystem::path& path, const std::string& runKey,
                                             size_t entries);

// Keeps names at path unless another process got there first; answers the
// names in force (another process's, then). Throws std::runtime_error when
// the file can neither be made nor read.
DecidedNames PublishDecidedNames(const std::filesystem::path& path, const std::string& runKey,
                                 const DecidedNames& names);
