#include "backends/mysql/field_facts.h"

#include <mysql.h>

namespace rowhaul::mysql {
namespace {

// The server counts a decimal's display length as its digits, plus one for
// the point when there is a fraction, plus one for the sign unless unsigned.
int DecimalPrecision(const MYSQL_FIELD& field) {
  int64_t digits = static_cast<int64_t>(field.length);
  if (field.decimals > 0) --digits;
  if ((field.flags & UNSIGNED_FLAG) == 0 && digits > 0) --digits;
  return digits > 0 ? static_cast<int>(digits) : 0;
}

// Time types report their fraction digits; others report 0, or 31 for "not
// fixed" (floating point, text).
constexpr unsigned int kNotFixedDecimals = 31;

}  // namespace

void FillSizeFacts(const MYSQL_FIELD& field, sql::ColumnInfo& column) {
  column.length = static_cast<int64_t>(field.length);
  column.precision = 0;
  column.scale = 0;
  switch (field.type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      column.precision = DecimalPrecision(field);
      column.scale = static_cast<int>(field.decimals);
      break;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      if (field.decimals != kNotFixedDecimals) column.scale = static_cast<int>(field.decimals);
      break;
    default: break;
  }
}

}  // namespace rowhaul::mysql
