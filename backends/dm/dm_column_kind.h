// What DM's type names mean in the access layer's shared words.
#pragma once

#include <string_view>

#include "sql/driver.h"

namespace rowhaul::dm {

// Sets info.kind (and bit_width) from info.type_name, a DM type name in any
// letter case. DM's names are read in DM's meaning: FLOAT is a double and
// REAL a float; TIMESTAMP and DATETIME are wall-clock times, and only the
// zoned ones (WITH TIME ZONE, WITH LOCAL TIME ZONE) are points in time.
// TINYINT/BYTE, SMALLINT, INT/INTEGER and BIGINT are signed integers of
// their width; BIT and BOOLEAN truth values. DEC, DECIMAL, NUMERIC, NUMBER:
// decimals. TIME (zoned or not) and intervals: text, as are the character
// and CLOB names. BINARY, VARBINARY, BLOB, IMAGE, LONGVARBINARY: bytes.
// Other names are kOther.
void SetDmColumnKind(sql::ColumnInfo& info);

}  // namespace rowhaul::dm
