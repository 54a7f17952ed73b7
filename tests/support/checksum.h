// A fixed checksum of file bytes for golden tests: FNV-1a, 64 bits. Not for
// security; it only has to change when a byte changes.
#pragma once

#include <cstdint>
#include <string_view>

namespace rowhaul::testing {

inline uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace rowhaul::testing
