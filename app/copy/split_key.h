// The values of a split column, as whole numbers on one line: integers as
// themselves, dates as days and date-times as seconds since 1970-01-01
// (wall-clock, without a zone). Ranges of equal width are cut on that line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "sql/driver.h"

namespace rowhaul::app {

enum class KeyKind { kInteger, kDate, kDateTime };

struct SplitKey {
  KeyKind kind = KeyKind::kInteger;
  int64_t position = 0;
  bool operator==(const SplitKey&) const = default;
};

const char* KeyKindName(KeyKind kind);

// The key kind of a result column; nullopt for a column that cannot split a
// copy (text, floats, decimals with a fraction, ...).
std::optional<KeyKind> KeyKindOfColumn(const sql::ColumnInfo& column);

// A key written as an integer ("-42"), a date ("2024-03-05") or a date and
// time ("2024-03-05 13:45:30", fraction dropped). The error says what is
// wanted.
Result<SplitKey> ParseSplitKey(std::string_view text);

// A MIN or MAX of the column, as the server sent it; nullopt for NULL.
Result<std::optional<SplitKey>> SplitKeyFromValue(const sql::Value& value,
                                                  const sql::ColumnInfo& column);

// The key as written above: for messages and the manifest.
std::string SplitKeyText(const SplitKey& key);

// The key as a literal of the server's SQL: a number, DATE '...' or
// TIMESTAMP '...'.
std::string SplitKeySql(const SplitKey& key);

// Whether a column of `column_kind` can be compared with bounds of
// `bound_kind` (dates may bound a date-time column).
bool KeyKindsMatch(KeyKind bound_kind, KeyKind column_kind);

// The `splits - 1` cuts between `splits` ranges of equal width over the
// closed interval [low, high]; equal cuts leave empty ranges between them.
std::vector<int64_t> SplitCuts(int64_t low, int64_t high, int splits);

}  // namespace rowhaul::app
