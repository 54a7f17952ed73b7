/*
 * Wraps an OpenSSL digest context and hashes files with it. Sha256OfFile reads a file in 64 KiB
 * chunks, passes each to Update and takes HexDigest once at end of file, so memory use doesn't
 * grow with file size.
 */
#include "base/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace rowhaul {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // Fails only when memory runs out, which the process treats as fatal.
  if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::Update(std::string_view bytes) {
  EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: byte 0xA7 becomes "a7".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

Result<std::string> Sha256OfFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Error("read " + path + ": " + std::strerror(errno));
  Sha256 hash;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before it delivered data; no bytes were lost, so repeat it.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Build the message before close, which may overwrite errno.
      const Status error = Status::Error("read " + path + ": " + std::strerror(errno));
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    hash.Update(std::string_view(buffer, static_cast<size_t>(n)));
  }
  ::close(fd);
  return hash.HexDigest();
}

}  // namespace rowhaul
