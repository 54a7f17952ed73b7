// What a column's logical type implies for the file: the converted type that
// older readers go by, the physical types it may annotate, and the order its
// statistics follow.
#pragma once

#include <optional>

#include "base/status.h"
#include "parquet/file/file_schema.h"
#include "parquet/file/schema_element.h"
#include "parquet/file/types.h"

namespace rowhaul::parquet {

// The legacy converted type that goes with `type`; none for kNone.
std::optional<ConvertedType> ConvertedTypeFor(const ColumnLogicalType& type);

// Ok when `type` may annotate a leaf of `physical` with `type_length`, else
// why not, e.g. "DECIMAL(10,2) needs INT64 or FIXED_LEN_BYTE_ARRAY, not
// INT32".
Status CheckLogicalType(const ColumnLogicalType& type, PhysicalType physical,
                        int32_t type_length);

// The order statistics use for a leaf of `physical` annotated by `type`.
ValueOrder OrderFor(const ColumnLogicalType& type, PhysicalType physical);

// The most decimal digits a FIXED_LEN_BYTE_ARRAY of `length` bytes holds.
int MaxDecimalDigits(int32_t length);

}  // namespace rowhaul::parquet
