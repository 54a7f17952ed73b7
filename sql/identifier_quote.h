// Quoting a column name for a server's SQL, so that outside text can name a
// column and do nothing else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/status.h"

namespace rowhaul::sql {

struct IdentifierRules {
  char quote = '"';             // doubled inside the name
  size_t max_bytes = 0;         // 0: no limit
  bool basic_plane_only = false;  // characters above U+FFFF refused
  bool no_trailing_space = false;
};

// `name` between quote characters, each quote inside doubled. Refused: an
// empty name, a NUL, text that is not UTF-8, and what `rules` exclude; the
// error says which.
Result<std::string> QuoteIdentifierWith(std::string_view name, const IdentifierRules& rules);

}  // namespace rowhaul::sql
