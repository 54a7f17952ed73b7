// SHA-256 of byte streams and files, in lowercase hex: the checksum a
// manifest records for each file it lists. OpenSSL's libcrypto computes it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

struct evp_md_ctx_st;

namespace rowhaul {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view bytes);
  // The digest as 64 lowercase hex digits; the object is spent afterwards.
  std::string HexDigest();

 private:
  evp_md_ctx_st* context_;
};

// The digest of the file at `path`. Errors read "read PATH: REASON".
Result<std::string> Sha256OfFile(const std::string& path);

}  // namespace rowhaul
