// The connection descriptor ("host=... user=... password=... port=...
// database=...") and the connection string built from it for a driver.
#pragma once

#include <string>
#include <string_view>

namespace rowhaul::app {

struct ConnectionDescriptor {
  std::string user;
  std::string password;
  bool has_password = false;  // a `password` key was given, even empty
  std::string host;
  std::string port;
  std::string database;
};

// Splits at single blanks into key=value tokens. Keys are exact; unknown keys
// and tokens without "=" are ignored; the last token of a key wins; a value
// ends at a second "=".
ConnectionDescriptor ParseConnectionDescriptor(std::string_view text);

// "user:password@tcp(host:port)/database?charset=utf8" for "mysql", else
// "driver://user:password@host:port/database?charset=utf8".
std::string BuildConnectionString(std::string_view driver_name,
                                  const ConnectionDescriptor& descriptor);

}  // namespace rowhaul::app
