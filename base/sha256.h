// SHA-256 (FIPS 180-4) of byte streams and files, in lowercase hex: the
// checksum a manifest records for each file it lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

namespace rowhaul {

class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // The digest as 64 lowercase hex digits; the object is spent afterwards.
  std::string HexDigest();

 private:
  void Compress(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> block_{};
  size_t block_used_ = 0;
  uint64_t total_bytes_ = 0;
};

// The digest of the file at `path`. Errors read "read PATH: REASON".
Result<std::string> Sha256OfFile(const std::string& path);

}  // namespace rowhaul
