// What a DM result column is, in the access layer's shared words.
#pragma once

#include "backends/dm/protocol.h"
#include "sql/driver.h"

namespace rowhaul::dm {

// Sets info.kind (and bit_width) for `column`. DM's type names, in any letter
// case, are read in DM's meaning where the driver's description agrees with
// them: FLOAT is a double and REAL a float; TIMESTAMP and DATETIME are
// wall-clock times, and only the zoned ones (WITH TIME ZONE, WITH LOCAL TIME
// ZONE) are points in time; TINYINT/BYTE, SMALLINT, INT/INTEGER and BIGINT
// are integers of their width (unsigned when the driver says so); BIT and
// BOOLEAN truth values; DEC, DECIMAL, NUMERIC, NUMBER decimals; TIME (zoned
// or not), intervals and the character and CLOB names text; BINARY,
// VARBINARY, BLOB, IMAGE, LONGVARBINARY bytes.
//
// Other columns, such as another driver's, take their kind from the ODBC
// description, so that their values keep their form: binary data is bytes,
// integers keep their width and signedness, a binary BIT of more than one
// bit is a bit field, YEAR a 16-bit integer. Character data of other names
// is kOther.
void SetDmColumnKind(const ProtocolColumn& column, sql::ColumnInfo& info);

}  // namespace rowhaul::dm
