// Conversion of column texts into typed values. The scans read a prefix of
// the text ("42abc" gives 42) and fail with short texts such as "EOF",
// "unexpected newline" or "expected integer".
#pragma once

#include <cstdint>
#include <string_view>

#include "base/status.h"

namespace rowhaul::parquet {

// Each returns Ok and sets *out, or the conversion error. No allocation on
// success.
Status ScanInt64(std::string_view text, int64_t* out);
Status ScanInt32(std::string_view text, int32_t* out);
Status ScanDouble(std::string_view text, double* out);

}  // namespace rowhaul::parquet
