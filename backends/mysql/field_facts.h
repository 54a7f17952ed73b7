// The size facts of a result column's description: declared length, decimal
// precision and scale, fraction digits of time types.
#pragma once

#include "sql/driver.h"

struct st_mysql_field;

namespace rowhaul::mysql {

// Sets column.length, .precision and .scale from `field`; leaves name, type
// name and nullability alone.
void FillSizeFacts(const st_mysql_field& field, sql::ColumnInfo& column);

}  // namespace rowhaul::mysql
