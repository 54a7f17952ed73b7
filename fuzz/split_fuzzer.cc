// The texts of split copies: a key of --split-range (an accepted key is
// written back and read again as the same key, and the cuts of equal width
// between two keys stay in order inside the bounds), a column name of
// --split-by (an accepted name, quoted, reads back as the name between the
// quotes, every quote inside doubled) and the {split} markers of a query
// (each offset found starts a marker, the offsets ascend without overlap,
// and replacing them changes nothing else).
#include <string>

#include "app/copy/split_key.h"
#include "app/copy/split_marker.h"
#include "fuzz/fuzz_check.h"
#include "sql/identifier_quote.h"

namespace {

void CheckKey(std::string_view text) {
  const auto key = rowhaul::app::ParseSplitKey(text);
  if (!key.ok()) return;
  const std::string written = rowhaul::app::SplitKeyText(key.value());
  const auto again = rowhaul::app::ParseSplitKey(written);
  FUZZ_CHECK(again.ok() && again.value() == key.value());
  const int64_t low = std::min<int64_t>(key.value().position, 0);
  const int64_t high = std::max<int64_t>(key.value().position, 0);
  int64_t previous = low;
  for (const int64_t cut : rowhaul::app::SplitCuts(low, high, 7)) {
    FUZZ_CHECK(cut >= previous && cut <= high);
    previous = cut;
  }
}

void CheckName(std::string_view name) {
  const auto quoted = rowhaul::sql::QuoteIdentifierWith(name, {.quote = '`'});
  if (!quoted.ok()) return;
  const std::string& text = quoted.value();
  FUZZ_CHECK(text.size() >= 3 && text.front() == '`' && text.back() == '`');
  std::string unquoted;
  for (size_t pos = 1; pos + 1 < text.size(); ++pos) {
    if (text[pos] == '`') {
      FUZZ_CHECK(text[pos + 1] == '`' && pos + 2 < text.size());
      ++pos;
    }
    unquoted += text[pos];
  }
  FUZZ_CHECK(unquoted == name);
}

void CheckMarkers(std::string_view query) {
  using rowhaul::app::kSplitMarker;
  const std::vector<size_t> offsets = rowhaul::app::SplitMarkerOffsets(query);
  size_t next_free = 0;
  std::string expected;
  for (const size_t offset : offsets) {
    FUZZ_CHECK(offset >= next_free &&
               query.substr(offset, kSplitMarker.size()) == kSplitMarker);
    expected.append(query, next_free, offset - next_free).append("C");
    next_free = offset + kSplitMarker.size();
  }
  expected.append(query, next_free);
  FUZZ_CHECK(rowhaul::app::WithSplitMarkerReplaced(query, "C") == expected);
  FUZZ_CHECK(rowhaul::app::HasSplitMarker(query) == !offsets.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = rowhaul::fuzz::AsText(data, size);
  CheckKey(text);
  CheckName(text);
  CheckMarkers(text);
  return 0;
}
