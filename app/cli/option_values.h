// Reading the values of the opt-in options: counts, durations and sizes.
// Errors read `invalid value "TEXT" for --NAME: WHAT IS WANTED`.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/option_error.h"
#include "base/status.h"

namespace rowhaul::app {

using ::rowhaul::InvalidOptionValue;

// A whole decimal number from `lowest` to `highest`.
Result<int64_t> ParseCount(std::string_view name, std::string_view text, int64_t lowest,
                           int64_t highest);

// A positive duration as number-unit pairs, such as 30s, 5m, 1m30s, 250ms
// or 2h; units ms, s, m, h.
Result<std::chrono::milliseconds> ParseDuration(std::string_view name,
                                                std::string_view text);

// A positive byte count, bare or with a unit: B, KB, MB, GB, TB (powers of
// 1000) or KiB, MiB, GiB, TiB (powers of 1024).
Result<uint64_t> ParseByteSize(std::string_view name, std::string_view text);

}  // namespace rowhaul::app
