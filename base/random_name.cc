#include "base/random_name.h"

#include <sys/random.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string_view>

namespace rowhaul {

std::string RandomNameSuffix() {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the system's randomness the clock still varies the name; a
    // name that exists already is only skipped.
    uint64_t seed = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL ^
                    static_cast<uint64_t>(std::clock());
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(seed >>= 7);
  }
  std::string suffix;
  for (const unsigned char byte : bytes)
    suffix.push_back(kAlphabet[byte % kAlphabet.size()]);
  return suffix;
}

}  // namespace rowhaul
