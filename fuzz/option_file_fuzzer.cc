// The client option file syntax. An accepted file, written back, parses to
// the same lines; a refused one is refused with a message that names the
// line and one of the known faults, never any of the file's own text (it
// may hold a password).
#include <string>

#include "app/connect/option_file.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/option_file_text.h"

namespace {

bool IsKnownFault(std::string_view message) {
  if (!message.starts_with("line ")) return false;
  message.remove_prefix(5);
  const size_t colon = message.find(": ");
  if (colon == 0 || colon == std::string_view::npos ||
      message.substr(0, colon).find_first_not_of("0123456789") !=
          std::string_view::npos) {
    return false;
  }
  const std::string_view fault = message.substr(colon + 2);
  for (std::string_view known :
       {"an option stands before the first [group]",
        "a group header lacks its closing \"]\"", "text follows a group header",
        "a quoted value lacks its closing quote",
        "text follows the closing quote of a value", "an option without a name",
        "the directive names no path", "unknown directive; want !include or !includedir",
        "holds a NUL byte"}) {
    if (fault == known) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto first = rowhaul::app::ParseOptionFile(rowhaul::fuzz::AsText(data, size));
  if (!first.ok()) {
    FUZZ_CHECK(IsKnownFault(first.status().message()));
    return 0;
  }
  const auto second =
      rowhaul::app::ParseOptionFile(rowhaul::testing::FormatOptionFile(first.value()));
  FUZZ_CHECK(second.ok());
  FUZZ_CHECK(second.value().size() == first.value().size());
  for (size_t i = 0; i < first.value().size(); ++i) {
    rowhaul::app::OptionLine expected = first.value()[i];
    expected.line_number = second.value()[i].line_number;
    FUZZ_CHECK(second.value()[i] == expected);
  }
  return 0;
}
