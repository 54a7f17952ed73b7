#include "sql/identifier_quote.h"

#include "base/utf8.h"

namespace rowhaul::sql {

Result<std::string> QuoteIdentifierWith(std::string_view name, const IdentifierRules& rules) {
  if (name.empty()) return Status::Error("a column name cannot be empty");
  if (name.find('\0') != std::string_view::npos) {
    return Status::Error("a column name cannot hold a NUL character");
  }
  if (!IsValidUtf8(name)) return Status::Error("the column name is not UTF-8 text");
  if (rules.max_bytes != 0 && name.size() > rules.max_bytes) {
    return Status::Error("the column name is longer than " + std::to_string(rules.max_bytes) +
                         " bytes");
  }
  if (rules.no_trailing_space && name.back() == ' ') {
    return Status::Error("a column name cannot end with a space");
  }
  std::string quoted(1, rules.quote);
  for (size_t pos = 0; pos < name.size();) {
    uint32_t code_point = 0;
    const size_t length = DecodeUtf8(name, pos, &code_point);
    if (rules.basic_plane_only && code_point > 0xFFFF) {
      return Status::Error("the server takes no column name with characters beyond U+FFFF");
    }
    if (name[pos] == rules.quote) quoted += rules.quote;
    quoted.append(name, pos, length);
    pos += length;
  }
  quoted += rules.quote;
  return quoted;
}

}  // namespace rowhaul::sql
