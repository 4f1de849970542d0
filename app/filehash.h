// SHA-256 digests (OpenSSL's), of bytes given piece by piece or of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False once any step failed; the digest is then empty.
  bool Update(const void* data, size_t size);
  // Lower-case hex; empty after a failure.
  std::string HexDigest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool ok_ = false;
};

// The digest of the file, with its size in bytes; nothing when it cannot be
// read to the end.
std::optional<std::string> Sha256OfFile(const std::filesystem::path& path, uint64_t& bytes);
