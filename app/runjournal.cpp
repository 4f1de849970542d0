/*
 * Keeps finished entries as one JSON object per line and turns the lines found at opening into a
 * lookup by key. The constructor locks the file, reads it whole and fills the map. Converted looks
 * in that map, which Append leaves alone, so a record added during this run is not found by it.
 * Append takes a mutex around each write and flush.
 */
#include "app/runjournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace fs = std::filesystem;
using nlohmann::json;

// Writing to JSON and parsing back gives the very text Parse gets from a stored line, so a key
// looked up and a key read from the file agree. Valid UTF-8 comes back unchanged.
std::string JsonSafe(const std::string& s) {
  const std::string quoted = json(s).dump(-1, ' ', false, json::error_handler_t::replace);
  return json::parse(quoted).get<std::string>();
}

namespace {

std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// A write may take just part of the text, so the loop goes on from what is done; an interrupted
// call is repeated.
bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

std::optional<JournalRecord> Parse(const std::string& line) {
  // With exceptions off, bad JSON gives a discarded value. Key and outcome must be present; the
  // other fields fall back to defaults, since Append leaves some out. A field of the wrong type
  // throws, which drops the whole line.
  const json j = json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  try {
    JournalRecord r;
    r.key = j.at("key").get<std::string>();
    r.outcome = j.at("outcome").get<std::string>();
    r.sourceDevice = j.value("source_device", uint64_t{0});
    r.sourceInode = j.value("source_inode", uint64_t{0});
    r.sourceBytes = j.value("source_bytes", uint64_t{0});
    r.output = j.value("output", std::string());
    r.outputBytes = j.value("output_bytes", uint64_t{0});
    r.sha256 = j.value("sha256", std::string());
    r.reason = j.value("reason", std::string());
    r.verified = j.value("verified", false);
    return r;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

RunJournal::RunJournal(const fs::path& file) : file_(file) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  // O_CLOEXEC matters for the lock too: a child program inheriting the descriptor would keep the
  // lock held after this process closed its own.
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::runtime_error("cannot open the journal " + file.string() + ": " + std::strerror(errno));
  // Fails at once instead of waiting. The descriptor is closed by hand below because a constructor
  // that throws does not run its destructor.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    throw std::runtime_error("the journal " + file.string() + " is in use by another run");
  }
  const std::string text = ReadAll(fd_);
  // Only whole lines count: a line without its end was cut by a crash.
  size_t begin = 0;
  // For "a\nb\nc" this parses "a" and "b" and leaves "c" out. A later converted record replaces an
  // earlier one of the same key; a later failed or skipped one does not remove it.
  for (size_t end = text.find('\n'); end != std::string::npos; begin = end + 1, end = text.find('\n', begin))
    if (auto r = Parse(text.substr(begin, end - begin)); r && r->Converted()) earlier_[r->key] = std::move(*r);
  // A cut line is ended here, so that the next record starts a line of its own.
  if (!text.empty() && text.back() != '\n' && (!WriteAll(fd_, "\n") || ::fsync(fd_) != 0)) {
    ::close(fd_);
    throw std::runtime_error("cannot write the journal " + file.string() + ": " + std::strerror(errno));
  }
}

RunJournal::~RunJournal() {
  if (fd_ >= 0) ::close(fd_);
}

// The pointer stays valid as long as the journal, since the map is not changed after the
// constructor. That is also why no lock is taken.
const JournalRecord* RunJournal::Converted(const std::string& key) const {
  auto at = earlier_.find(JsonSafe(key));
  return at == earlier_.end() ? nullptr : &at->second;
}

bool RunJournal::Append(const JournalRecord& r, std::string& error) {
  json j = {{"key", r.key},
            {"outcome", r.outcome},
            {"source_device", r.sourceDevice},
            {"source_inode", r.sourceInode},
            {"source_bytes", r.sourceBytes}};
  if (!r.output.empty()) {
    j["output"] = r.output;
    j["output_bytes"] = r.outputBytes;
    j["sha256"] = r.sha256;
    j["verified"] = r.verified;
  }
  if (!r.reason.empty()) j["reason"] = r.reason;
  // One write per line: a crash cuts at most this line.
  const std::string line = Dump(j) + "\n";
  // WriteAll may need several writes, so without the lock two threads could mix their lines.
  std::lock_guard lock(mutex_);
  if (!WriteAll(fd_, line) || ::fdatasync(fd_) != 0) {
    error = "cannot write the journal " + file_.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
