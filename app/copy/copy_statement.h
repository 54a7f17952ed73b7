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

// Reads one piece, which is, in this order and nothing else: blanks and
// comments ("--" or "#" to the end of the line, "/* */"), COPY, the query
// in parentheses, TO, the path in single quotes, and blanks. COPY and TO may
// be written in any letter case; blanks may stand around each part. The
// query runs from the "(" after COPY to the ")" before TO, so parentheses
// and quotes inside it are its own; it is not empty. The path is not empty
// and holds no quote: a piece whose path could only be guessed ("TO 'a' AND
// 'b'", "TO 'it''s'", a comment after the path) does not match. Line feeds
// are blanks. No match gives nullopt.
std::optional<CopyStatement> MatchCopyStatement(std::string_view piece);

// True for a piece without a statement: white space (tab, line feed,
// vertical tab, form feed, carriage return, blank) and comments only, the
// empty piece included.
bool IsBlankPiece(std::string_view piece);

// Splits at every ";" and matches every piece, skipping blank ones. A piece
// that does not match fails the whole list with
// `invalid copy statement N: "PIECE": expected COPY (query) TO 'path'`, and
// one whose path holds a NUL byte (which would end the file name there)
// with `invalid copy statement N: "PIECE": the path holds a NUL byte`.
Result<std::vector<CopyStatement>> ParseCopyList(std::string_view list);

}  // namespace rowhaul::app
