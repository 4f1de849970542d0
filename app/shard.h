// Splitting one worklist among several processes or machines. Which part an
// entry belongs to depends only on its path below the worklist's common
// folder, so every process, wherever the archive is mounted, agrees on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ShardChoice {
  int index = 1;  // 1 .. count
  int count = 1;
  bool Whole() const { return count == 1; }
};

// "K/N" with 1 <= K <= N; nothing for any other text.
std::optional<ShardChoice> ParseShard(const std::string& text);

// FNV-1a, 64 bits: small, stable across builds and machines.
uint64_t Fnv1a64(std::string_view bytes);

// The deepest folder holding every entry (by absolute, normalised paths;
// links are not followed, as other machines may resolve them differently).
std::filesystem::path CommonFolder(const std::vector<std::filesystem::path>& worklist);

// The entry's path below common, as stored in the file system (UTF-8 on
// this platform), with "/" between its parts.
std::string RelativeKey(const std::filesystem::path& source, const std::filesystem::path& common);

// The shard (1 .. count) an entry of this key belongs to.
int ShardOf(std::string_view key, int count);
