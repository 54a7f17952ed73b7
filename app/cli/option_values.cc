/*
 * Turns the text of an option into a checked number, or into an error that names the option and
 * quotes its text. The parsers work on a shrinking view: a digit reader takes the number off the
 * front, and what is left must be a known unit or nothing. Arithmetic is checked before a result
 * is used, so an oversized number is refused instead of wrapping around.
 */
#include "app/cli/option_values.h"

#include <limits>

#include "base/quote.h"

namespace rowhaul::app {
namespace {

// Reads the leading decimal digits of `*text` into `*value`, consuming them;
// false when there are none or the number overflows.
bool TakeDigits(std::string_view* text, uint64_t* value) {
  size_t used = 0;
  uint64_t number = 0;
  while (used < text->size() && (*text)[used] >= '0' && (*text)[used] <= '9') {
    const uint64_t digit = static_cast<uint64_t>((*text)[used] - '0');
    // Tests before multiplying, as unsigned arithmetic would wrap silently. With
    // 1844674407370955161 read so far, a next digit 5 gives exactly the largest uint64_t and
    // passes, while 6 is refused.
    if (number > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    number = number * 10 + digit;
    ++used;
  }
  if (used == 0) return false;
  text->remove_prefix(used);
  *value = number;
  return true;
}

// Multiplies with an overflow check.
bool Scale(uint64_t value, uint64_t factor, uint64_t* out) {
  if (factor != 0 && value > std::numeric_limits<uint64_t>::max() / factor) return false;
  *out = value * factor;
  return true;
}

}  // namespace

Result<int64_t> ParseCount(std::string_view name, std::string_view text, int64_t lowest,
                           int64_t highest) {
  const std::string wanted = "want a whole number from " + std::to_string(lowest) +
                             " to " + std::to_string(highest);
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && rest[0] == '-') {
    negative = true;
    rest.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  // Digits must use up the whole text, so "12x", "+5" and an empty value are refused. The cap at
  // the largest int64_t makes the cast and the negation below safe.
  if (!TakeDigits(&rest, &magnitude) || !rest.empty() ||
      magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return InvalidOptionValue(name, text, wanted);
  }
  const int64_t value =
      negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (value < lowest || value > highest) return InvalidOptionValue(name, text, wanted);
  return value;
}

Result<std::chrono::milliseconds> ParseDuration(std::string_view name,
                                                std::string_view text) {
  const Status invalid =
      InvalidOptionValue(name, text, "want a positive duration such as 30s, 5m or 1m30s");
  std::string_view rest = text;
  uint64_t total_ms = 0;
  if (rest.empty()) return invalid;
  while (!rest.empty()) {
    uint64_t number = 0;
    if (!TakeDigits(&rest, &number)) return invalid;
    uint64_t unit_ms = 0;
    // "ms" must be tried before "m": otherwise 250ms would read as 250 minutes, then fail on an
    // "s" without digits.
    if (rest.starts_with("ms")) {
      unit_ms = 1;
      rest.remove_prefix(2);
    } else if (rest.starts_with("s")) {
      unit_ms = 1000;
      rest.remove_prefix(1);
    } else if (rest.starts_with("m")) {
      unit_ms = 60 * 1000;
      rest.remove_prefix(1);
    } else if (rest.starts_with("h")) {
      unit_ms = 3600 * 1000;
      rest.remove_prefix(1);
    } else {
      return invalid;
    }
    uint64_t part = 0;
    // An unsigned sum that wrapped is smaller than what it started from. For 1m30s the total goes
    // from 60000 to 90000.
    if (!Scale(number, unit_ms, &part) || total_ms + part < total_ms) return invalid;
    total_ms += part;
  }
  // Far beyond any wait, and still safe to add to a clock reading.
  constexpr uint64_t kLongest = 365ULL * 24 * 3600 * 1000;
  if (total_ms == 0 || total_ms > kLongest) return invalid;
  return std::chrono::milliseconds(static_cast<int64_t>(total_ms));
}

Result<uint64_t> ParseByteSize(std::string_view name, std::string_view text) {
  const Status invalid = InvalidOptionValue(
      name, text, "want a positive size such as 512MiB, 1GB or 1048576");
  std::string_view rest = text;
  uint64_t number = 0;
  if (!TakeDigits(&rest, &number)) return invalid;
  constexpr struct {
    std::string_view suffix;
    uint64_t factor;
  } kUnits[] = {
      {"", 1},
      {"B", 1},
      {"KB", 1000},
      {"MB", 1000 * 1000},
      {"GB", 1000 * 1000 * 1000},
      {"TB", 1000ULL * 1000 * 1000 * 1000},
      {"KiB", 1ULL << 10},
      {"MiB", 1ULL << 20},
      {"GiB", 1ULL << 30},
      {"TiB", 1ULL << 40},
  };
  // The whole remainder must equal a suffix, case included, so 1GB gives 1000000000, 1GiB gives
  // 1073741824, and "1gb" or "1GB5" matches nothing.
  for (const auto& unit : kUnits) {
    if (rest != unit.suffix) continue;
    uint64_t bytes = 0;
    if (!Scale(number, unit.factor, &bytes) || bytes == 0) return invalid;
    return bytes;
  }
  return invalid;
}

}  // namespace rowhaul::app
