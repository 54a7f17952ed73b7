// Row lengths for the writer's buffer estimate: the length the row would
// have as a JSON object of quoted strings, computed without building it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "parquet/writer.h"

namespace rowhaul::parquet {

// The length of `text` as a JSON string literal with HTML-safe escaping:
// 2 for the quotes; 2 per '"', '\\', LF, CR, TAB; 6 per other control byte,
// '<', '>', '&', U+2028/U+2029 (for its three bytes) and byte of invalid
// UTF-8; 1 per other byte.
uint64_t QuotedLength(std::string_view text);

// The length of {"name":"value",...} for `row`, a null written as null and
// a repaired value counted by its original bytes.
// `quoted_names_length` is the sum of QuotedLength over the column names.
// Where `plain_values` (one flag per field, or empty for none) is set, the
// field holds PLAIN bytes rather than text and counts as its length plus
// the quotes: escaping costs would price binary numbers and byte strings
// several times over.
uint64_t RowTextLength(std::span<const Field> row,
                       uint64_t quoted_names_length,
                       std::span<const uint8_t> plain_values = {});

}  // namespace rowhaul::parquet
