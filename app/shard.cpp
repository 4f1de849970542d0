/*
 * Assigns entries to shards in three steps: CommonFolder finds the shared folder, RelativeKey cuts
 * it off each path, and ShardOf hashes what is left. Processes agree only if they use the same
 * worklist and count.
 */
#include "app/shard.h"

#include <charconv>
#include <system_error>

namespace fs = std::filesystem;

std::optional<ShardChoice> ParseShard(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  ShardChoice c;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars stops at the first character that is no digit, so the end pointers are checked as
  // well: "2/4x" stops at "x" and is refused.
  auto [afterK, errK] = std::from_chars(begin, begin + slash, c.index);
  auto [afterN, errN] = std::from_chars(begin + slash + 1, end, c.count);
  if (errK != std::errc() || errN != std::errc() || afterK != begin + slash || afterN != end) return std::nullopt;
  if (c.count < 1 || c.index < 1 || c.index > c.count) return std::nullopt;
  return c;
}

uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

namespace {

fs::path Normalised(const fs::path& p) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(p, ec);
  return (ec ? p : absolute).lexically_normal();
}

}  // namespace

fs::path CommonFolder(const std::vector<fs::path>& worklist) {
  if (worklist.empty()) return {};
  fs::path common = Normalised(worklist.front()).parent_path();
  for (const fs::path& entry : worklist) {
    const fs::path folder = Normalised(entry).parent_path();
    // Compares whole path parts, not characters: folders /a/bc and /a/bd share /a, not /a/b.
    fs::path shared;
    for (auto a = common.begin(), b = folder.begin(); a != common.end() && b != folder.end() && *a == *b; ++a, ++b)
      shared /= *a;
    common = shared;
  }
  return common;
}

std::string RelativeKey(const fs::path& source, const fs::path& common) {
  // Empty when no relative path can be formed; the full path is then the key.
  const fs::path relative = Normalised(source).lexically_relative(common);
  return (relative.empty() ? Normalised(source) : relative).generic_string();
}

int ShardOf(std::string_view key, int count) {
  if (count <= 1) return 1;
  // The remainder runs from 0 to count - 1, so one is added: hash 10 with 4 shards gives 2, hence
  // shard 3.
  return static_cast<int>(Fnv1a64(key) % static_cast<uint64_t>(count)) + 1;
}
