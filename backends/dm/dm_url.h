// The DM connection string: dm://user:password@address/path?key=value...
// read with the generic URL syntax.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace rowhaul::dm {

struct DmUrl {
  std::string scheme;  // lower case
  bool has_user_info = false;
  std::string user;      // percent-decoded, up to the first ":"
  std::string password;  // percent-decoded, after the first ":"
  std::string address;   // host, ":" and port as written
  std::string path;      // after the address's "/", percent-decoded
  // Query parameters in order: key in lower case, value percent-decoded.
  std::vector<std::pair<std::string, std::string>> params;
};

// Parses `text`. A malformed string fails with parse "TEXT": FAULT, where
// TEXT, and any piece of it that FAULT quotes, show "xxxxx" in place of all
// that may be the password, wherever the URL syntax divides the string.
Result<DmUrl> ParseDmUrl(std::string_view text);

// Decodes %XX escapes; false on an escape without two hexadecimal digits,
// with `bad_escape` set to the offending text. `plus_is_space` reads "+" as
// a blank, as query values do.
bool PercentDecode(std::string_view text, bool plus_is_space, std::string& out,
                   std::string& bad_escape);

}  // namespace rowhaul::dm
