#include "app/outputnaming.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/batchstate.h"
#include "app/outformats.h"

namespace fs = std::filesystem;

namespace {

bool FileExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

fs::path CanonicalPath(const fs::path& path) {
  std::error_code ec;
  fs::path result = fs::weakly_canonical(path, ec);
  return ec ? fs::absolute(path, ec).lexically_normal() : result;
}

fs::path OutputPathFor(const fs::path& source, const fs::path& folder, const std::string& prefix, int formatIndex) {
  // The base keeps the dot: "scan.BMP" gives "scan.", "archive.tar.gz"
  // gives "archive.tar.". A name without a dot gets one.
  std::string base = source.filename().string();
  size_t dot = base.rfind('.');
  base = dot == std::string::npos ? base + "." : base.substr(0, dot + 1);
  return folder / (prefix + base + std::string(kOutputFormats.at(formatIndex).extension));
}

namespace {

// "photo.gif" -> {"photo", ".gif"}; a name without a dot has no tail.
std::pair<std::string, std::string> SplitAtExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) dot = name.size();
  return {name.substr(0, dot), name.substr(dot)};
}

fs::path NumberedName(const fs::path& path, int n) {
  const auto [head, tail] = SplitAtExtension(path.filename().string());
  return path.parent_path() / (head + "~" + std::to_string(n) + tail);
}

std::optional<int> FirstFreeNumber(const fs::path& path, const std::function<bool(const fs::path&)>& taken,
                                   int first, int limit) {
  for (int n = std::max(first, 1); n <= limit; ++n)
    if (!taken(NumberedName(path, n))) return n;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> MakeUniqueName(const fs::path& path, const std::function<bool(const fs::path&)>& taken,
                                       int first, int limit) {
  const std::optional<int> n = FirstFreeNumber(path, taken, first, limit);
  if (!n) return std::nullopt;
  return NumberedName(path, *n);
}

OutputPlanner::OutputPlanner(BatchRunState& state, OverwriteQuestion ask, int numberLimit)
    : state_(state), ask_(std::move(ask)), numberLimit_(numberLimit) {}

bool OutputPlanner::Exists(const fs::path& path) {
  ++work_.fileSystemCalls;
  return FileExists(path);
}

std::optional<FileIdentity> OutputPlanner::Identity(const fs::path& path) {
  ++work_.fileSystemCalls;
  return IdentityOf(path);
}

fs::path OutputPlanner::Canonical(const fs::path& path) {
  ++work_.fileSystemCalls;
  return CanonicalPath(path);
}

void OutputPlanner::AddSource(const fs::path& source) {
  if (const auto id = Identity(source)) sources_.insert(*id);
}

bool OutputPlanner::Claimed(const fs::path& path, const std::optional<FileIdentity>& ownSource) {
  // A name given earlier that no file holds yet has no identity: its
  // spelling is all there is to compare. ConvertFile still never replaces
  // a file of the run when it commits.
  if (claimed_.contains(Canonical(path).string())) return true;
  const std::optional<FileIdentity> id = Identity(path);
  if (!id) return false;
  return claimedFiles_.contains(*id) || (sources_.contains(*id) && id != ownSource);
}

const std::optional<std::unordered_set<std::string>>& OutputPlanner::ListingOf(const fs::path& folder) {
  auto [at, added] = listings_.try_emplace(folder.string());
  if (!added) return at->second;
  ++work_.fileSystemCalls;
  std::error_code ec;
  if (!fs::exists(folder, ec) && !ec) {
    at->second.emplace();  // a folder still to be made holds nothing
    return at->second;
  }
  std::unordered_set<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  if (!ec) at->second = std::move(names);
  return at->second;
}

fs::path OutputPlanner::Numbered(const fs::path& output) {
  // Every existing file is in the listing; everything this run named since
  // is in claimed_. Both only grow while the run plans, so the numbers below
  // the last one handed out for this name stay taken and are not tried again.
  const fs::path folder = Canonical(output.parent_path());
  const auto& listing = ListingOf(folder);
  const std::string name = output.filename().string();
  int& next = nextNumber_[folder.string() + '/' + name];
  auto taken = [&](const fs::path& candidate) {
    ++work_.probes;
    const std::string leaf = candidate.filename().string();
    if (listing ? listing->contains(leaf) : Exists(candidate)) return true;
    return claimed_.contains((folder / leaf).string());
  };
  const std::optional<int> n = FirstFreeNumber(output, taken, next, numberLimit_);
  if (!n) {
    throw std::runtime_error("no free name is left for " + name + ": " + NumberedName(name, 1).string() + " to " +
                             NumberedName(name, numberLimit_).string() + " are all taken");
  }
  next = *n + 1;
  return NumberedName(output, *n);
}

std::string OutputPlanner::QuestionFor(const fs::path& output) {
  return "File: " + output.filename().string() +
         " already exists in this folder, do you want to overwrite files that already exists? Answering YES will "
         "overwrite all other files that already exists in this folder.";
}

fs::path OutputPlanner::Decide(const fs::path& source) {
  fs::path out = OutputPathFor(source, state_.DestinationFolder, state_.NamePrefix, state_.OutputFormatIndex);
  const std::optional<FileIdentity> own = Identity(source);
  if (Claimed(out, own)) {
    out = Numbered(out);
  } else if (!state_.OverwriteExisting && Exists(out)) {
    if (!state_.OverwriteAsked) {
      state_.OverwriteAnswer = ask_ ? ask_(QuestionFor(out)) : false;
      state_.OverwriteAsked = true;
    }
    if (!state_.OverwriteAnswer) out = Numbered(out);
  }
  claimed_.insert(Canonical(out).string());
  if (const auto id = Identity(out)) claimedFiles_.insert(*id);
  return out;
}
