/*
 * Computes how long a row would be as JSON text and keeps a smoothed row length from it. Sample
 * calls RowTextLength, which adds up FieldTextLength over the fields; text goes through
 * QuotedLength, which prices ASCII bytes by table and checks other bytes as UTF-8. The JSON itself
 * is not built; only numbers of text leaves are formatted, to be measured.
 */
#include "parquet/writer/row_size_estimate.h"

#include <array>
#include <charconv>
#include <string>

#include "base/float_text.h"

namespace rowhaul::parquet {
namespace {

constexpr std::array<uint8_t, 128> MakeAsciiCosts() {
  std::array<uint8_t, 128> costs{};
  // The lines below overwrite this default: LF first gets 6 as a control byte, then 2 for its
  // short escape.
  for (int c = 0; c < 128; ++c) costs[c] = c < 0x20 ? 6 : 1;
  costs['"'] = costs['\\'] = costs['\n'] = costs['\r'] = costs['\t'] = 2;
  costs['<'] = costs['>'] = costs['&'] = 6;
  return costs;
}

constexpr std::array<uint8_t, 128> kAsciiCosts = MakeAsciiCosts();

// Length of the valid UTF-8 sequence starting at text[i] (a byte >= 0x80),
// or 0 when the bytes there are no valid sequence.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) {
    return static_cast<uint8_t>(text[i + k]);
  };
  const uint8_t lead = byte(0);
  size_t length;
  uint8_t second_low = 0x80, second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the calls of byte(1) and up, which index text without a bounds check.
  if (i + length > text.size()) return 0;
  if (byte(1) < second_low || byte(1) > second_high) return 0;
  for (size_t continuation = 2; continuation < length; ++continuation) {
    if (byte(continuation) < 0x80 || byte(continuation) > 0xBF) return 0;
  }
  return length;
}

// What a field adds to its row's text (see RowTextLength).
uint64_t FieldTextLength(const Field& field, const LeafColumn& leaf) {
  if (field.is_null()) return 4;
  if (leaf.input == ValueInput::kPlain) {
    switch (field.kind()) {
      case Field::Kind::kInt64:
        return 2 + (leaf.type == PhysicalType::kInt32 ? 4 : 8);
      case Field::Kind::kFloat: return 2 + 4;
      case Field::Kind::kDouble: return 2 + 8;
      default: return 2 + field.bytes().size();
    }
  }
  std::string text;
  switch (field.kind()) {
    case Field::Kind::kInt64: {
      // The longest int64 text has 20 characters, sign included, so to_chars cannot run out of
      // room.
      char digits[24];
      const auto result = std::to_chars(digits, digits + sizeof digits, field.int64_value());
      text.assign(digits, result.ptr);
      return QuotedLength(text);
    }
    case Field::Kind::kDouble:
      AppendShortestFloat64(field.double_value(), &text);
      return QuotedLength(text);
    default:
      return QuotedLength(field.original_bytes());
  }
}

}  // namespace

uint64_t QuotedLength(std::string_view text) {
  uint64_t length = 2;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c < 0x80) {
      length += kAsciiCosts[c];
      ++i;
      continue;
    }
    const size_t sequence = Utf8SequenceLength(text, i);
    // Only the one byte is skipped, so the next is judged anew: E2 80 followed by 'a' counts 6 + 6
    // + 1, plus 2 for the quotes.
    if (sequence == 0) {
      length += 6;  // escaped as \ufffd
      ++i;
    } else {
      const bool line_separator =
          sequence == 3 && c == 0xE2 && static_cast<uint8_t>(text[i + 1]) == 0x80 &&
          (static_cast<uint8_t>(text[i + 2]) == 0xA8 ||
           static_cast<uint8_t>(text[i + 2]) == 0xA9);
      length += line_separator ? 6 : sequence;
      i += sequence;
    }
  }
  return length;
}

// Names a and b with the values NULL and x: 2 for braces, 6 for the names, 2 colons, 1 comma, then
// 4 and 3 make 18, the length of {"a":null,"b":"x"}.
uint64_t RowTextLength(std::span<const Field> row, std::span<const LeafColumn> leaves,
                       uint64_t quoted_names_length) {
  // Braces, a colon per member and a comma between members.
  uint64_t length = 2 + quoted_names_length + row.size();
  // For an empty row, size() - 1 would wrap round.
  if (!row.empty()) length += row.size() - 1;
  for (size_t leaf = 0; leaf < row.size(); ++leaf) {
    length += FieldTextLength(row[leaf], leaves[leaf]);
  }
  return length;
}

BufferEstimate::BufferEstimate(std::span<const LeafColumn> leaves,
                               uint64_t flush_threshold)
    : leaves_(leaves), flush_threshold_(flush_threshold) {
  for (const LeafColumn& leaf : leaves) {
    quoted_names_length_ += QuotedLength(leaf.source_name);
  }
}

void BufferEstimate::Sample(std::span<const Field> row) {
  // The old length starts at 0, so rows of 100 bytes give 51, 76, then 89. The + 1 keeps the
  // result above zero, since ScheduleSample divides by it.
  row_length_ = (row_length_ + RowTextLength(row, leaves_, quoted_names_length_)) / 2 + 1;
}

}  // namespace rowhaul::parquet
