// Copy statements: the copy list split at ";" and each piece read as
// COPY (query) TO 'path'.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace rowhaul::app {

struct CopyStatement {
  int number = 0;  // the piece's position in the copy list, from 1
  std::string query;
  std::string path;
};

// Reads one piece: the path lies between the last "'" and the last "'"
// before it that leaves at least one character between them; the query
// between the first "(" and the last ")" before the path, not empty. Line
// feeds are ordinary characters. No match gives nullopt.
std::optional<CopyStatement> MatchCopyStatement(std::string_view piece);

// True for a piece of white space only (tab, line feed, vertical tab, form
// feed, carriage return, blank), the empty piece included.
bool IsBlankPiece(std::string_view piece);

// Splits at every ";" and matches every piece, skipping blank ones. A piece
// that does not match fails the whole list with
// `invalid copy statement N: "PIECE": expected COPY (query) TO 'path'`.
Result<std::vector<CopyStatement>> ParseCopyList(std::string_view list);

}  // namespace rowhaul::app
