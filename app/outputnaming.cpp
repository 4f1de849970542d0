#include "app/outputnaming.h"

#include <system_error>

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

fs::path MakeUniqueName(const fs::path& path, const std::function<bool(const fs::path&)>& taken) {
  const std::string name = path.filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) dot = name.size();
  const std::string head = name.substr(0, dot), tail = name.substr(dot);
  fs::path candidate;
  for (int n = 1; n <= 99999; ++n) {
    candidate = path.parent_path() / (head + "~" + std::to_string(n) + tail);
    if (!taken(candidate)) break;
  }
  return candidate;
}

OutputPlanner::OutputPlanner(BatchRunState& state, OverwriteQuestion ask) : state_(state), ask_(std::move(ask)) {}

void OutputPlanner::AddSource(const fs::path& source) {
  if (const auto id = IdentityOf(source)) sources_.insert(*id);
}

bool OutputPlanner::Claimed(const fs::path& path, const std::optional<FileIdentity>& ownSource) const {
  // A name given earlier that no file holds yet has no identity: its
  // spelling is all there is to compare. ConvertFile still never replaces
  // a file of the run when it commits.
  if (claimed_.contains(CanonicalPath(path))) return true;
  const std::optional<FileIdentity> id = IdentityOf(path);
  if (!id) return false;
  return claimedFiles_.contains(*id) || (sources_.contains(*id) && id != ownSource);
}

std::string OutputPlanner::QuestionFor(const fs::path& output) {
  return "File: " + output.filename().string() +
         " already exists in this folder, do you want to overwrite files that already exists? Answering YES will "
         "overwrite all other files that already exists in this folder.";
}

fs::path OutputPlanner::Decide(const fs::path& source) {
  fs::path out = OutputPathFor(source, state_.DestinationFolder, state_.NamePrefix, state_.OutputFormatIndex);
  const std::optional<FileIdentity> own = IdentityOf(source);
  auto taken = [&](const fs::path& p) { return FileExists(p) || Claimed(p, own); };
  if (Claimed(out, own)) {
    out = MakeUniqueName(out, taken);
  } else if (!state_.OverwriteExisting && FileExists(out)) {
    if (!state_.OverwriteAsked) {
      state_.OverwriteAnswer = ask_ ? ask_(QuestionFor(out)) : false;
      state_.OverwriteAsked = true;
    }
    if (!state_.OverwriteAnswer) out = MakeUniqueName(out, taken);
  }
  claimed_.insert(CanonicalPath(out));
  if (const auto id = IdentityOf(out)) claimedFiles_.insert(*id);
  return out;
}
