// The connection descriptor and the connection strings built from it. The
// descriptor, written back, parses to the same fields; the strings built for
// the two drivers carry the fields to the drivers' parsers unchanged wherever
// the fields hold none of the characters the string syntax reserves.
#include <string>

#include "app/connect/connection_string.h"
#include "backends/dm/dm_url.h"
#include "backends/mysql/dsn.h"
#include "fuzz/fuzz_check.h"

namespace {

using rowhaul::app::ConnectionDescriptor;

bool Same(const ConnectionDescriptor& a, const ConnectionDescriptor& b) {
  return a.user == b.user && a.password == b.password && a.host == b.host &&
         a.port == b.port && a.database == b.database;
}

bool HasAny(const std::string& text, std::string_view characters) {
  return text.find_first_of(characters) != std::string::npos;
}

void CheckMysqlString(const ConnectionDescriptor& d) {
  const std::string dsn = rowhaul::app::BuildConnectionString("mysql", d);
  const auto parsed = rowhaul::mysql::ParseDsn(dsn);
  if (HasAny(d.user, ":") || HasAny(d.host + d.port, "@()/[]:") ||
      HasAny(d.database, "/?%")) {
    return;  // reserved characters: the string cannot carry these fields
  }
  FUZZ_CHECK(parsed.ok());
  const auto& config = parsed.value();
  FUZZ_CHECK(config.user == d.user && config.password == d.password);
  FUZZ_CHECK(config.host == d.host && config.port == d.port);
  FUZZ_CHECK(config.database == d.database);
}

bool IsPlainUserInfo(const std::string& text) {
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || std::string_view("-._~!$&'()*+,;=").find(c) !=
                                                     std::string_view::npos;
    if (!plain) return false;
  }
  return true;
}

void CheckDmString(const ConnectionDescriptor& d) {
  const std::string url = rowhaul::app::BuildConnectionString("dm", d);
  const auto parsed = rowhaul::dm::ParseDmUrl(url);
  const bool plain_port = d.port.find_first_not_of("0123456789") == std::string::npos;
  if (!IsPlainUserInfo(d.user) || !IsPlainUserInfo(d.password) || !plain_port ||
      HasAny(d.host, "@/?#%[]:") || HasAny(d.database, "?#")) {
    return;
  }
  FUZZ_CHECK(parsed.ok());
  FUZZ_CHECK(parsed.value().user == d.user && parsed.value().password == d.password);
  FUZZ_CHECK(parsed.value().address == d.host + ":" + d.port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ConnectionDescriptor first =
      rowhaul::app::ParseConnectionDescriptor(rowhaul::fuzz::AsText(data, size));
  const std::string written = "user=" + first.user + " password=" + first.password +
                              " host=" + first.host + " port=" + first.port +
                              " database=" + first.database;
  FUZZ_CHECK(Same(rowhaul::app::ParseConnectionDescriptor(written), first));
  CheckMysqlString(first);
  CheckDmString(first);
  return 0;
}
