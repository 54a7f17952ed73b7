#include "app/copy/copy_statement.h"

#include "base/quote.h"

namespace rowhaul::app {

std::optional<CopyStatement> MatchCopyStatement(std::string_view piece) {
  constexpr auto npos = std::string_view::npos;
  const size_t path_end = piece.rfind('\'');
  if (path_end == npos || path_end < 2) return std::nullopt;
  const size_t path_start = piece.rfind('\'', path_end - 2);
  if (path_start == npos) return std::nullopt;
  if (path_start == 0) return std::nullopt;  // no room for ")" before it
  const size_t query_end = piece.rfind(')', path_start - 1);
  if (query_end == npos) return std::nullopt;
  const size_t query_start = piece.find('(');
  if (query_start == npos || query_start + 1 >= query_end) return std::nullopt;
  CopyStatement statement;
  statement.query.assign(piece.substr(query_start + 1, query_end - query_start - 1));
  statement.path.assign(piece.substr(path_start + 1, path_end - path_start - 1));
  return statement;
}

bool IsBlankPiece(std::string_view piece) {
  for (char c : piece) {
    if (c != ' ' && (c < '\t' || c > '\r')) return false;
  }
  return true;
}

Result<std::vector<CopyStatement>> ParseCopyList(std::string_view list) {
  std::vector<CopyStatement> statements;
  int number = 0;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view piece = list.substr(start, end - start);
    start = end + 1;
    ++number;
    if (IsBlankPiece(piece)) continue;
    std::optional<CopyStatement> statement = MatchCopyStatement(piece);
    if (!statement) {
      return Status::Error("invalid copy statement " + std::to_string(number) + ": " +
                           Quote(piece) + ": expected COPY (query) TO 'path'");
    }
    statement->number = number;
    statements.push_back(std::move(*statement));
  }
  return statements;
}

}  // namespace rowhaul::app
