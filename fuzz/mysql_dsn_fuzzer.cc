// The MySQL connection string. An accepted string, written back with its
// database and parameter values percent-encoded, parses to the same
// configuration wherever the address reserves no separator.
#include <string>

#include "backends/mysql/dsn.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using rowhaul::fuzz::PercentEncodeAll;
  const auto first = rowhaul::mysql::ParseDsn(rowhaul::fuzz::AsText(data, size));
  if (!first.ok()) return 0;
  const rowhaul::mysql::DsnConfig& a = first.value();
  // An '@' in the address moves the user split; brackets change how the
  // completed address splits again.
  if (a.address.find_first_of("@[]") != std::string::npos) return 0;
  std::string written = a.user + ":" + a.password + "@" + a.network + "(" + a.address +
                        ")/" + PercentEncodeAll(a.database);
  for (size_t i = 0; i < a.params.size(); ++i) {
    written += (i == 0 ? "?" : "&") + a.params[i].first + "=" +
               PercentEncodeAll(a.params[i].second);
  }
  const auto second = rowhaul::mysql::ParseDsn(written);
  FUZZ_CHECK(second.ok());
  const rowhaul::mysql::DsnConfig& b = second.value();
  FUZZ_CHECK(a.user == b.user && a.password == b.password && a.network == b.network);
  FUZZ_CHECK(a.address == b.address && a.host == b.host && a.port == b.port);
  FUZZ_CHECK(a.database == b.database && a.params == b.params);
  return 0;
}
