/*
 * Stores a run's names as JSON lines: a head with the run key and the entry count, then a line per
 * worklist index. Publishing writes the whole text to a temporary file, syncs it and hard-links it
 * to the final name; a process that finds the name taken reads the winner's file and returns those
 * names instead of its own.
 */
#include "app/decidednames.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "app/runjournal.h"
#include "app/tempfile.h"

namespace fs = std::filesystem;
using nlohmann::json;

fs::path DecidedNamesPath(const fs::path& folder, const std::string& runKey) {
  return folder / ("names-" + runKey + ".jsonl");
}

namespace {

std::string Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {kHex[c >> 4], kHex[c & 15]};
  return out;
}

// Takes two digits at a time: "e9" becomes the single byte 0xE9.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string Text(const std::string& runKey, const DecidedNames& names) {
  std::string text = json({{"names_for", runKey}, {"entries", names.size()}}).dump() + "\n";
  for (size_t i = 0; i < names.size(); ++i) {
    json line = {{"i", i}};
    // A name that is not UTF-8 is kept byte for byte, in hex.
    if (JsonSafe(names[i]) == names[i])
      line["name"] = names[i];
    else
      line["name_hex"] = Hex(names[i]);
    text += line.dump() + "\n";
  }
  return text;
}

}  // namespace

std::optional<DecidedNames> ReadDecidedNames(const fs::path& path, const std::string& runKey, size_t entries) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // With exceptions off, malformed JSON parses to a discarded value, which is not an object and so
  // fails the next test.
  const json head = json::parse(line, nullptr, false);
  if (!head.is_object() || head.value("names_for", "") != runKey || head.value("entries", size_t{0}) != entries)
    return std::nullopt;
  DecidedNames names(entries);
  size_t seen = 0;
  while (std::getline(in, line)) {
    const json j = json::parse(line, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    // A line without an index gets the value entries, which the range test below refuses.
    const size_t i = j.value("i", entries);
    if (i >= entries) return std::nullopt;
    names[i] = j.contains("name_hex") ? Unhex(j.value("name_hex", "")) : j.value("name", "");
    ++seen;
  }
  // A file cut short is refused here: with 3 entries in the head and two name lines, seen is 2.
  if (seen != entries) return std::nullopt;
  return names;
}

DecidedNames PublishDecidedNames(const fs::path& path, const std::string& runKey, const DecidedNames& names) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  {
    // Complete and on disk under a temporary name, then linked to its own
    // name, which fails when that exists: the first process to get there
    // wins and no one ever reads half a file.
    ReplacingTempFile temp(path);
    {
      std::ofstream out(temp.Path(), std::ios::binary | std::ios::trunc);
      out << Text(runKey, names);
      if (!out.flush()) throw std::runtime_error("cannot write " + temp.Path().string());
    }
    std::string error;
    // The content must reach the disk before the final name exists; otherwise a crash could leave
    // that name on an incomplete file.
    if (!SyncPath(temp.Path(), false, error)) throw std::runtime_error(error);
    if (::link(temp.Path().c_str(), path.c_str()) == 0) {
      SyncPath(path.parent_path().empty() ? fs::path(".") : path.parent_path(), true, error);
      return names;
    }
    // EEXIST alone means another process won; any other error ends the attempt.
    if (errno != EEXIST)
      throw std::runtime_error("cannot make " + path.string() + ": " + std::strerror(errno));
  }  // the temporary file goes
  if (auto theirs = ReadDecidedNames(path, runKey, names.size())) return *theirs;
  throw std::runtime_error(path.string() + " holds the names of another run");
}
