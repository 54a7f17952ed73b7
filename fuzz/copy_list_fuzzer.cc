// The copy-statement list. An accepted list, written back as
// "COPY (query) TO 'path'" pieces at the same positions, gives the same
// statements; no accepted path holds a quote or a NUL byte.
#include <string>

#include "app/copy/copy_statement.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto first = rowhaul::app::ParseCopyList(rowhaul::fuzz::AsText(data, size));
  if (!first.ok()) return 0;
  std::string written;
  int number = 1;
  for (const rowhaul::app::CopyStatement& statement : first.value()) {
    FUZZ_CHECK(statement.number >= number && !statement.query.empty() &&
               !statement.path.empty());
    FUZZ_CHECK(statement.path.find_first_of(std::string("'\0", 2)) == std::string::npos);
    for (; number < statement.number; ++number) written += ";";  // blank pieces
    written += "COPY (" + statement.query + ") TO '" + statement.path + "';";
    ++number;
  }
  const auto second = rowhaul::app::ParseCopyList(written);
  FUZZ_CHECK(second.ok());
  FUZZ_CHECK(second.value().size() == first.value().size());
  for (size_t i = 0; i < first.value().size(); ++i) {
    const auto& a = first.value()[i];
    const auto& b = second.value()[i];
    FUZZ_CHECK(a.number == b.number && a.query == b.query && a.path == b.path);
  }
  return 0;
}
