// What a result column's protocol description means to the access layer:
// its type name and the kind of value its texts are delivered as.
#pragma once

#include <string>

#include "sql/driver.h"

namespace rowhaul::mysql {

// The column description fields that decide the type; `flags` are the
// protocol's column flags, `charset` its character-set number.
struct ColumnDescription {
  int type_code = 0;
  unsigned int flags = 0;
  unsigned int charset = 0;
};

// The type name, e.g. "UNSIGNED INT", "VARBINARY"; "" for unknown codes.
std::string TypeName(const ColumnDescription& column);

// Sets info.kind (and bit_width) from info.type_name, one of the names above
// or "JSON" where the server marks a text column as JSON. MEDIUMINT counts
// as 32 bits, YEAR as a 16-bit integer, TIME as text; ENUM, SET and unknown
// names are kOther.
void SetColumnKind(sql::ColumnInfo& info);

// How the column's non-NULL texts are delivered.
enum class ValueForm { kNull, kSigned, kUnsigned, kFloat32, kFloat64, kBytes };
ValueForm FormOf(const ColumnDescription& column);

// Turns one non-NULL text into a value of `form`. An integer keeps the text
// in `bytes` when it is already in plain decimal form. A text that does not
// parse fails with a message naming it.
Status MakeValue(ValueForm form, std::string_view text, sql::Value& value);

}  // namespace rowhaul::mysql
