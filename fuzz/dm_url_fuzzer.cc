// The DM connection string and percent decoding. Encoding then decoding gives
// the text back; an accepted string with user information, written back with
// every part percent-encoded, gives the same user, password and parameters.
#include <string>

#include "backends/dm/dm_url.h"
#include "fuzz/fuzz_check.h"

namespace {

void CheckPercentDecoding(std::string_view text) {
  using rowhaul::dm::PercentDecode;
  std::string decoded, bad_escape;
  FUZZ_CHECK(PercentDecode(rowhaul::fuzz::PercentEncodeAll(text), true, decoded, bad_escape));
  FUZZ_CHECK(decoded == text);
  if (PercentDecode(text, false, decoded, bad_escape)) {
    std::string again;
    FUZZ_CHECK(PercentDecode(rowhaul::fuzz::PercentEncodeAll(decoded), false, again, bad_escape));
    FUZZ_CHECK(again == decoded);
  } else {
    FUZZ_CHECK(!bad_escape.empty() && bad_escape[0] == '%' && bad_escape.size() <= 3);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using rowhaul::fuzz::PercentEncodeAll;
  const std::string_view text = rowhaul::fuzz::AsText(data, size);
  CheckPercentDecoding(text);
  const auto first = rowhaul::dm::ParseDmUrl(text);
  if (!first.ok()) {
    // The message shows the string, but never the password in it.
    FUZZ_CHECK(first.status().message().starts_with("parse \""));
    return 0;
  }
  const rowhaul::dm::DmUrl& a = first.value();
  if (!a.has_user_info || a.scheme.find_first_of(":/?#") != std::string::npos) return 0;
  std::string written = a.scheme + "://" + PercentEncodeAll(a.user) + ":" +
                        PercentEncodeAll(a.password) + "@host:1/path";
  for (size_t i = 0; i < a.params.size(); ++i) {
    written += (i == 0 ? "?" : "&") + PercentEncodeAll(a.params[i].first) + "=" +
               PercentEncodeAll(a.params[i].second);
  }
  const auto second = rowhaul::dm::ParseDmUrl(written);
  FUZZ_CHECK(second.ok());
  const rowhaul::dm::DmUrl& b = second.value();
  FUZZ_CHECK(a.scheme == b.scheme && a.user == b.user && a.password == b.password);
  FUZZ_CHECK(a.params == b.params);
  return 0;
}
