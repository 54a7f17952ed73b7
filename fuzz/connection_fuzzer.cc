// The connection descriptor and the connection strings the drivers build
// from it. The descriptor, written back, parses to the same keys; the
// strings built for the two drivers carry the fields to the drivers' parsers
// unchanged wherever the fields hold none of the characters the string
// syntax reserves, and an exact password (from a file or the environment)
// reaches the DM driver whole whatever it holds.
#include <string>

#include "app/connect/descriptor.h"
#include "backends/dm/dm_connection_string.h"
#include "backends/dm/dm_url.h"
#include "backends/mysql/dsn.h"
#include "backends/mysql/mysql_driver.h"
#include "fuzz/fuzz_check.h"
#include "sql/driver_registry.h"

namespace {

using rowhaul::app::DescriptorKeys;
using rowhaul::sql::ConnectionDescriptor;

bool HasAny(const std::string& text, std::string_view characters) {
  return text.find_first_of(characters) != std::string::npos;
}

ConnectionDescriptor Fields(const DescriptorKeys& keys) {
  ConnectionDescriptor d;
  d.user = keys.user.value_or("");
  d.password = keys.password.value_or("");
  d.host = keys.host.value_or("");
  d.port = keys.port.value_or("");
  d.database = keys.database.value_or("");
  return d;
}

void CheckMysqlString(const ConnectionDescriptor& d) {
  static const auto driver = [] {
    rowhaul::mysql::RegisterMysqlDriver();
    return rowhaul::sql::LookupDriver("mysql");
  }();
  // The MySQL string carries any password as it is, in either form.
  ConnectionDescriptor exact = d;
  exact.password_text = ConnectionDescriptor::PasswordText::kExact;
  const std::string dsn = driver->ConnectionString(d);
  FUZZ_CHECK(driver->ConnectionString(exact) == dsn);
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

void CheckDmString(ConnectionDescriptor d) {
  const bool plain_port = d.port.find_first_not_of("0123456789") == std::string::npos;
  const bool plain_address = plain_port && !HasAny(d.host, "@/?#%[]:");
  const auto as_written = rowhaul::dm::ParseDmUrl(rowhaul::dm::DmConnectionString(d));
  if (IsPlainUserInfo(d.user) && IsPlainUserInfo(d.password) && plain_address &&
      !HasAny(d.database, "?#")) {
    FUZZ_CHECK(as_written.ok());
    FUZZ_CHECK(as_written.value().user == d.user && as_written.value().password == d.password);
    FUZZ_CHECK(as_written.value().address == d.host + ":" + d.port);
  }
  d.password_text = ConnectionDescriptor::PasswordText::kExact;
  const auto exact = rowhaul::dm::ParseDmUrl(rowhaul::dm::DmConnectionString(d));
  if (IsPlainUserInfo(d.user) && plain_address && !HasAny(d.database, "?#")) {
    FUZZ_CHECK(exact.ok());
    FUZZ_CHECK(exact.value().password == d.password);
  }
}

bool Same(const DescriptorKeys& a, const DescriptorKeys& b) { return a == b; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const DescriptorKeys first =
      rowhaul::app::ParseConnectionDescriptor(rowhaul::fuzz::AsText(data, size));
  std::string written;
  for (const auto& [name, value] :
       {std::pair{"user", &first.user}, std::pair{"password", &first.password},
        std::pair{"host", &first.host}, std::pair{"port", &first.port},
        std::pair{"database", &first.database}}) {
    if (*value) written += std::string(written.empty() ? "" : " ") + name + "=" + **value;
  }
  FUZZ_CHECK(Same(rowhaul::app::ParseConnectionDescriptor(written), first));
  const ConnectionDescriptor fields = Fields(first);
  CheckMysqlString(fields);
  CheckDmString(fields);
  return 0;
}
