/*
 * Wraps an OpenSSL digest context behind one flag, ok_, which a failed step clears for good, so a
 * caller may feed many pieces and test only the final digest. Sha256OfFile streams a file through
 * it in blocks of 64 KiB.
 */
#include "app/filehash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

struct Sha256::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  ok_ = context_->ctx && EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

bool Sha256::Update(const void* data, size_t size) {
  ok_ = ok_ && EVP_DigestUpdate(context_->ctx, data, size) == 1;
  return ok_;
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok_ || EVP_DigestFinal_ex(context_->ctx, digest, &length) != 1) return {};
  ok_ = false;  // finished: a context is not reused
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
  return hex;
}

std::optional<std::string> Sha256OfFile(const std::filesystem::path& path, uint64_t& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Sha256 sha;
  std::vector<unsigned char> buffer(1 << 16);
  bytes = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal can interrupt a read before any data arrives; that is no failure, so the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero is the end of the file; below zero the digest would cover only part of it.
      ok = n == 0;
      break;
    }
    bytes += static_cast<uint64_t>(n);
    // ok stays true here, but HexDigest then returns an empty string, which the test after the
    // loop catches.
    if (!sha.Update(buffer.data(), static_cast<size_t>(n))) break;
  }
  ::close(fd);
  std::string digest = sha.HexDigest();
  if (!ok || digest.empty()) return std::nullopt;
  return digest;
}
