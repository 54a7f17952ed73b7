#include "app/copy/copy_statement.h"

#include "base/ascii.h"
#include "base/quote.h"

namespace rowhaul::app {
namespace {

constexpr auto npos = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

size_t SkipBlanks(std::string_view text, size_t pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  return pos;
}

// Where the blanks that end text[0, end) begin.
size_t BlanksBefore(std::string_view text, size_t end) {
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return end;
}

bool KeywordAt(std::string_view text, size_t pos, std::string_view keyword) {
  return pos <= text.size() && text.size() - pos >= keyword.size() &&
         AsciiEqualsIgnoreCase(text.substr(pos, keyword.size()), keyword);
}

// Past the blanks and comments before a statement; nullopt when a "/*" is
// never closed.
std::optional<size_t> SkipLeadingComments(std::string_view piece) {
  size_t pos = SkipBlanks(piece, 0);
  while (pos < piece.size()) {
    const std::string_view rest = piece.substr(pos);
    if (rest.starts_with("--") || rest.starts_with("#")) {
      const size_t line_end = piece.find('\n', pos);
      pos = line_end == npos ? piece.size() : line_end + 1;
    } else if (rest.starts_with("/*")) {
      const size_t close = piece.find("*/", pos + 2);
      if (close == npos) return std::nullopt;
      pos = close + 2;
    } else {
      return pos;
    }
    pos = SkipBlanks(piece, pos);
  }
  return pos;
}

}  // namespace

std::optional<CopyStatement> MatchCopyStatement(std::string_view piece) {
  const std::optional<size_t> start = SkipLeadingComments(piece);
  if (!start || !KeywordAt(piece, *start, "COPY")) return std::nullopt;
  const size_t query_open = SkipBlanks(piece, *start + 4);
  if (query_open >= piece.size() || piece[query_open] != '(') return std::nullopt;
  // The rest is read from the end: the path holds no quote, so it starts
  // after the last quote but one, and TO and ")" must come right before it.
  const size_t path_close = BlanksBefore(piece, piece.size());
  if (path_close < 2 || piece[path_close - 1] != '\'') return std::nullopt;
  const size_t path_end = path_close - 1;
  const size_t path_open = piece.rfind('\'', path_end - 1);
  if (path_open == npos || path_open + 1 >= path_end) return std::nullopt;
  const size_t to_end = BlanksBefore(piece, path_open);
  if (to_end < 2 || !KeywordAt(piece, to_end - 2, "TO")) return std::nullopt;
  const size_t query_close = BlanksBefore(piece, to_end - 2);
  if (query_close == 0 || piece[query_close - 1] != ')') return std::nullopt;
  const size_t query_end = query_close - 1;
  if (query_end <= query_open + 1) return std::nullopt;
  CopyStatement statement;
  statement.query.assign(piece.substr(query_open + 1, query_end - query_open - 1));
  statement.path.assign(piece.substr(path_open + 1, path_end - path_open - 1));
  return statement;
}

bool IsBlankPiece(std::string_view piece) {
  const std::optional<size_t> start = SkipLeadingComments(piece);
  return start && *start == piece.size();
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
    const std::string invalid =
        "invalid copy statement " + std::to_string(number) + ": " + Quote(piece) + ": ";
    if (!statement) return Status::Error(invalid + "expected COPY (query) TO 'path'");
    if (statement->path.find('\0') != std::string::npos) {
      return Status::Error(invalid + "the path holds a NUL byte");
    }
    statement->number = number;
    statements.push_back(std::move(*statement));
  }
  return statements;
}

}  // namespace rowhaul::app
