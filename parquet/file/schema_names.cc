/*
 * Translates between type enumerators and their schema spelling, and cleans column names. The type
 * lookups share two tables in which an entry's position is its enumerator's value, so one table
 * serves both directions. Trimming works on raw UTF-8 bytes: one helper measures a white-space
 * character at the front, and the other finds one at the end by trying that helper on short
 * suffixes.
 */
#include "parquet/file/schema_names.h"

#include <iterator>

namespace rowhaul::parquet {
namespace {

// Byte length of the Unicode white-space character that `text` starts with
// (0 when none).
size_t LeadingSpaceWidth(std::string_view text) {
  // Bytes are compared as unsigned, since a signed char holding 0xC2 would be negative and match
  // none of the constants.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.empty()) return 0;
  const unsigned char c = byte(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && text.size() >= 2) {
    return (byte(1) == 0x85 || byte(1) == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  }
  // The white-space characters left to test take three bytes each, so a shorter text cannot start
  // with one and the reads below stay in range.
  if (text.size() < 3) return 0;
  const unsigned char c1 = byte(1);
  const unsigned char c2 = byte(2);
  if (c == 0xE1) return (c1 == 0x9A && c2 == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE2 && c1 == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
    return ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) ? 3 : 0;
  }
  if (c == 0xE2) return (c1 == 0x81 && c2 == 0x9F) ? 3 : 0;  // U+205F
  if (c == 0xE3) return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

// The same for the character that `text` ends with. The lead bytes of the
// white-space characters can never sit inside a longer sequence, so looking
// at the last one to three bytes decides it.
size_t TrailingSpaceWidth(std::string_view text) {
  for (size_t width = 1; width <= 3 && width <= text.size(); ++width) {
    // The width must cover the whole suffix. For a text ending in " x", the two-byte suffix starts
    // with a space but gives 1, not 2, so nothing is trimmed.
    if (LeadingSpaceWidth(text.substr(text.size() - width)) == width) return width;
  }
  return 0;
}

// Indexed by PhysicalType, whose values run from 0 to 7 without a gap; a new enumerator needs its
// name at the same position.
constexpr std::string_view kPhysicalTypeNames[] = {
    "BOOLEAN", "INT32",  "INT64",      "INT96",
    "FLOAT",   "DOUBLE", "BYTE_ARRAY", "FIXED_LEN_BYTE_ARRAY"};

// Indexed by ConvertedType, from UTF8 at 0 to INTERVAL at 21, so the order must not change.
constexpr std::string_view kConvertedTypeNames[] = {"UTF8",
                                                    "MAP",
                                                    "MAP_KEY_VALUE",
                                                    "LIST",
                                                    "ENUM",
                                                    "DECIMAL",
                                                    "DATE",
                                                    "TIME_MILLIS",
                                                    "TIME_MICROS",
                                                    "TIMESTAMP_MILLIS",
                                                    "TIMESTAMP_MICROS",
                                                    "UINT_8",
                                                    "UINT_16",
                                                    "UINT_32",
                                                    "UINT_64",
                                                    "INT_8",
                                                    "INT_16",
                                                    "INT_32",
                                                    "INT_64",
                                                    "JSON",
                                                    "BSON",
                                                    "INTERVAL"};

}  // namespace

// `text` without Unicode white space at either end.
std::string_view TrimSpace(std::string_view text) {
  while (size_t width = LeadingSpaceWidth(text)) text.remove_prefix(width);
  while (size_t width = TrailingSpaceWidth(text)) text.remove_suffix(width);
  // The result is a view into the caller's bytes and lives no longer than they do.
  return text;
}

// Tabs go even from the middle, so " a\tb " becomes "ab". The trimmed view points into the local
// copy and is therefore copied into a new string before returning.
std::string CleanName(std::string_view name) {
  std::string text(name);
  std::erase(text, '\t');
  return std::string(TrimSpace(text));
}

// The match is case-sensitive, so "int32" finds nothing.
std::optional<PhysicalType> PhysicalTypeFromName(std::string_view name) {
  for (size_t i = 0; i < std::size(kPhysicalTypeNames); ++i) {
    if (kPhysicalTypeNames[i] == name) return static_cast<PhysicalType>(i);
  }
  return std::nullopt;
}

// The value indexes the table directly, so it must be a declared enumerator.
std::string_view PhysicalTypeName(PhysicalType type) {
  return kPhysicalTypeNames[static_cast<size_t>(type)];
}

std::optional<ConvertedType> ConvertedTypeFromName(std::string_view name) {
  for (size_t i = 0; i < std::size(kConvertedTypeNames); ++i) {
    if (kConvertedTypeNames[i] == name) return static_cast<ConvertedType>(i);
  }
  return std::nullopt;
}

std::string_view ConvertedTypeName(ConvertedType type) {
  return kConvertedTypeNames[static_cast<size_t>(type)];
}

}  // namespace rowhaul::parquet
