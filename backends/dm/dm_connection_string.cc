#include "backends/dm/dm_connection_string.h"

#include <cstdio>

namespace rowhaul::dm {
namespace {

// The bytes the URL's user information holds as themselves: unreserved
// characters, sub-delimiters, ":" and "@" (the password ends at the last
// "@" of the authority).
bool StaysAsItIs(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("-._~!$&'()*+,;=:@").find(c) != std::string_view::npos;
}

std::string PercentEncoded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (StaysAsItIs(c)) {
      out.push_back(c);
      continue;
    }
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
    out += escape;
  }
  return out;
}

// The database as the URL's path: the bytes that would end the path or
// start an escape are escaped, so that it reads back exactly.
std::string PathEncoded(std::string_view database) {
  std::string out;
  for (const char c : database) {
    if (c == '%' || c == '?' || c == '#') {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string DmConnectionString(const sql::ConnectionDescriptor& d) {
  const std::string password =
      d.password_text == sql::ConnectionDescriptor::PasswordText::kExact
          ? PercentEncoded(d.password)
          : d.password;
  // A bare IPv6 address is bracketed, so that its colons are not read as
  // the port's.
  const bool bare_ipv6 =
      d.host.find(':') != std::string::npos && !d.host.starts_with('[');
  const std::string host = bare_ipv6 ? "[" + d.host + "]" : d.host;
  return "dm://" + d.user + ":" + password + "@" + host + ":" + d.port + "/" +
         PathEncoded(d.database) + "?charset=utf8";
}

std::string SchemaStatement(std::string_view database) {
  std::string statement = "SET schema \"";
  for (char c : database) {
    if (c == '"') statement.push_back('"');
    statement.push_back(c);
  }
  statement.push_back('"');
  return statement;
}

}  // namespace rowhaul::dm
