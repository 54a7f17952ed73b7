// The DM value texts: decimal normalisation, date-time texts and interval
// texts. Normalising twice changes nothing; an accepted date-time, written
// back in full, reads to the same fields, and so do the parts its fields
// say it had; interval texts of any fields keep their shape.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backends/dm/dm_value_text.h"
#include "base/date_time_text.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace rowhaul::dm;

void CheckDecimal(std::string_view text) {
  const std::optional<std::string> plain = NormalizeDecimalText(text);
  if (!plain) return;
  FUZZ_CHECK(!plain->empty());
  const std::optional<std::string> again = NormalizeDecimalText(*plain);
  FUZZ_CHECK(again && *again == *plain);
  // Plain form means no exponent and no plus sign, whatever the accepted text looked like; a minus
  // sign may stay.
  FUZZ_CHECK(plain->find_first_of("eE+") == std::string::npos);
}

// Reads the text, prints every field with an explicit offset, and reads that again. Both reads get
// the same default offset, so a text without one comes back as +08:00 (480 minutes).
void CheckTime(std::string_view text) {
  constexpr int kDefaultOffset = 480;
  const std::optional<rowhaul::sql::TimePoint> first = ParseTimeText(text, kDefaultOffset);
  if (!first) return;
  const int offset = first->offset_minutes;
  // An offset of 5999 minutes prints as 99:59, but 6000 would need three hour digits, which the
  // two-digit form written below does not have.
  if (offset <= -100 * 60 || offset >= 100 * 60) return;  // two-digit hours only
  // The offset's sign is printed apart from its hours because -30 / 60 is 0 and would lose it: -30
  // becomes "-00:30".
  char written[96];
  // A year before Christ is its sign and four digits.
  std::snprintf(written, sizeof written, "%s%04d-%02d-%02d %02d:%02d:%02d.%09d %c%02d:%02d",
                first->year < 0 ? "-" : "", std::abs(first->year), first->month, first->day,
                first->hour, first->minute,
                first->second, first->nanosecond, offset < 0 ? '-' : '+',
                std::abs(offset) / 60, std::abs(offset) % 60);
  const std::optional<rowhaul::sql::TimePoint> second = ParseTimeText(written, kDefaultOffset);
  // This has to come before the field comparison, which dereferences the optional.
  FUZZ_CHECK(second);
  FUZZ_CHECK(second->year == first->year && second->month == first->month &&
             second->day == first->day && second->hour == first->hour &&
             second->minute == first->minute && second->second == first->second &&
             second->nanosecond == first->nanosecond &&
             second->offset_minutes == first->offset_minutes);
}

// The parts the text had, written back in the parser's plainest form.
void CheckDateTimeFields(std::string_view text) {
  const std::optional<rowhaul::DateTimeFields> first = rowhaul::ParseDateTimeText(text);
  // Both parsers must accept exactly the same texts; the default offset of 0 passed here must not
  // decide acceptance.
  FUZZ_CHECK(first.has_value() == ParseTimeText(text, 0).has_value());
  if (!first) return;
  FUZZ_CHECK(first->has_date || first->has_time);
  // Seconds cannot be present without a time of day.
  FUZZ_CHECK(first->has_time || !first->has_seconds);
  if (first->offset_minutes && std::abs(*first->offset_minutes) >= 100 * 60) return;
  std::string written;
  char part[64];
  if (first->has_date) {
    std::snprintf(part, sizeof part, "%s%04d-%02d-%02d", first->year < 0 ? "-" : "",
                  std::abs(first->year), first->month, first->day);
    written += part;
  }
  if (first->has_time) {
    // The "T" only joins a time to a date, so a time on its own starts with its hours.
    std::snprintf(part, sizeof part, "%s%02d:%02d", first->has_date ? "T" : "", first->hour,
                  first->minute);
    written += part;
    if (first->has_seconds) {
      std::snprintf(part, sizeof part, ":%02d", first->second);
      written += part;
    }
    // The fraction is written even without seconds: 12:30 becomes "12:30.000000000", which must
    // still read as having no seconds.
    std::snprintf(part, sizeof part, ".%09d", first->nanosecond);
    written += part;
  }
  // An absent offset is left out rather than written as zero, since the comparison below tells an
  // empty optional from one holding 0.
  if (const std::optional<int> offset = first->offset_minutes) {
    std::snprintf(part, sizeof part, " %c%02d:%02d", *offset < 0 ? '-' : '+',
                  std::abs(*offset) / 60, std::abs(*offset) % 60);
    written += part;
  }
  const std::optional<rowhaul::DateTimeFields> second = rowhaul::ParseDateTimeText(written);
  FUZZ_CHECK(second);
  FUZZ_CHECK(second->has_date == first->has_date && second->has_time == first->has_time &&
             second->has_seconds == first->has_seconds &&
             second->offset_minutes == first->offset_minutes);
  // Parts the text lacked are compared too, so both reads must leave the same values in them.
  FUZZ_CHECK(second->year == first->year && second->month == first->month &&
             second->day == first->day && second->hour == first->hour &&
             second->minute == first->minute && second->second == first->second &&
             second->nanosecond == first->nanosecond);
}

void CheckInterval(const uint8_t* data, size_t size) {
  uint32_t fields[9] = {};
  // Copies at most 36 bytes; a shorter input leaves the remaining fields zero.
  std::memcpy(fields, data, std::min(size, sizeof fields));
  IntervalValue value;
  // The remainder runs from 0 to kOther inclusive, so the cast never goes past kOther.
  value.kind = static_cast<IntervalKind>(fields[0] % (static_cast<int>(IntervalKind::kOther) + 1));
  value.negative = fields[0] & 0x100;
  // These take whole 32-bit words with no range limit, so the text must keep its shape even for a
  // month far above 12.
  value.year = fields[1], value.month = fields[2], value.day = fields[3];
  value.hour = fields[4], value.minute = fields[5], value.second = fields[6];
  value.fraction_micros = fields[7] % 1000000;
  value.leading_precision = static_cast<int>(fields[8] % 10);
  // Taken from the bits above the low byte: 0x0503 gives a leading precision of 1283 % 10 = 3 and
  // a scale of 5.
  value.seconds_scale = static_cast<int>((fields[8] >> 8) % 10);
  const std::string text = IntervalText(value);
  FUZZ_CHECK(text.starts_with("INTERVAL "));
  if (value.kind != IntervalKind::kOther) {
    // Differing first and last positions prove at least two quotes; kOther is held only to the
    // prefix.
    FUZZ_CHECK(text.find('\'') != std::string::npos && text.rfind('\'') > text.find('\''));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = rowhaul::fuzz::AsText(data, size);
  CheckDecimal(text);
  CheckTime(text);
  CheckDateTimeFields(text);
  CheckInterval(data, size);
  return 0;
}
