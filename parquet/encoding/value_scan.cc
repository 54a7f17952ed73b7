#include "parquet/encoding/value_scan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "base/ascii.h"
#include "base/quote.h"

namespace rowhaul::parquet {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Byte length of the white-space character at `p`, 0 when there is none.
// The line feed is not white space here: the scans refuse it.
size_t SpaceWidth(const char* p, const char* end) {
  const auto c = static_cast<unsigned char>(p[0]);
  if (c == ' ' || c == '\t' || (c >= 0x0B && c <= 0x0D)) return 1;
  if (c < 0xC2 || c > 0xE3) return 0;
  const size_t left = static_cast<size_t>(end - p);
  if (left < 2) return 0;
  const auto c1 = static_cast<unsigned char>(p[1]);
  if (c == 0xC2) return (c1 == 0x85 || c1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  if (left < 3) return 0;
  const auto c2 = static_cast<unsigned char>(p[2]);
  switch (c) {
    case 0xE1:  // U+1680
      return (c1 == 0x9A && c2 == 0x80) ? 3 : 0;
    case 0xE2:  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
      if (c1 == 0x80) {
        return ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) ? 3
                                                                                      : 0;
      }
      return (c1 == 0x81 && c2 == 0x9F) ? 3 : 0;
    case 0xE3:  // U+3000
      return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;
    default:
      return 0;
  }
}

// The outcome of a scan; the Status is made only for a failure, so that a
// successful scan costs no string.
enum class Outcome { kOk, kEof, kNewline, kExpectedInteger, kRange, kSyntax };

Status ToStatus(Outcome outcome, std::string_view token) {
  switch (outcome) {
    case Outcome::kOk:
      return Status::Ok();
    case Outcome::kEof:
      return Status::Error("EOF");
    case Outcome::kNewline:
      return Status::Error("unexpected newline");
    case Outcome::kExpectedInteger:
      return Status::Error("expected integer");
    case Outcome::kRange:
      return Status::Error("value out of range: " + Quote(token));
    case Outcome::kSyntax:
      return Status::Error("invalid syntax: " + Quote(token));
  }
  return Status::Error("unknown error");
}

// Moves `p` past leading white space. A line feed among it is an error, and
// so is a text that holds nothing else.
Outcome SkipSpace(const char*& p, const char* end) {
  while (p < end) {
    if (*p == '\n') return Outcome::kNewline;
    const size_t width = SpaceWidth(p, end);
    if (width == 0) return Outcome::kOk;
    p += width;
  }
  return Outcome::kEof;
}

// Reads the integer prefix of `text`; `token` receives its sign and digits.
Outcome ScanInteger(std::string_view text, int64_t* out, std::string_view* token) {
  const char* p = text.data();
  const char* end = p + text.size();
  // Column texts nearly always start with a digit or a minus, where the
  // white-space scan would stop at once.
  if (p == end || (!IsDigit(*p) && *p != '-')) {
    if (const Outcome skipped = SkipSpace(p, end); skipped != Outcome::kOk) return skipped;
  }
  const char* start = p;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (p == end) return Outcome::kEof;
  if (!IsDigit(*p)) return Outcome::kExpectedInteger;
  const char* digits = p;
  uint64_t magnitude = 0;
  for (; p < end && IsDigit(*p); ++p) magnitude = magnitude * 10 + (*p - '0');
  *token = std::string_view(start, static_cast<size_t>(p - start));
  // Up to 18 digits cannot leave the range; longer runs (leading zeros
  // perhaps) are read again with the range checked. from_chars takes a
  // leading '-' but not a '+'.
  if (p - digits > 18 &&
      std::from_chars(negative ? start : digits, p, *out).ec != std::errc()) {
    return Outcome::kRange;
  }
  if (p - digits <= 18) {
    *out = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  }
  return Outcome::kOk;
}

// The shape of a float token, found while taking it from the text.
struct FloatToken {
  std::string_view text;  // the whole token, sign included
  bool negative = false;
  bool nan = false;
  bool infinity = false;
  bool hex = false;
  bool underscores = false;
  size_t body = 0;                           // offset after the sign and any 0x prefix
  size_t exponent = std::string_view::npos;  // offset of the exponent letter
  int mantissa_digits = 0;
  int exponent_digits = 0;
};

// Takes the longest run at `p` that reads as NaN, a signed infinity or a
// decimal or hexadecimal number with optional point and exponent.
FloatToken TakeFloatToken(const char* p, const char* end) {
  FloatToken token;
  const char* q = p;
  auto finish = [&](const char* stop) {
    token.text = std::string_view(p, static_cast<size_t>(stop - p));
    return token;
  };
  if (end - q >= 3 && AsciiToLower(q[0]) == 'n' && AsciiToLower(q[1]) == 'a' && AsciiToLower(q[2]) == 'n') {
    token.nan = true;
    return finish(q + 3);
  }
  if (q < end && (*q == '+' || *q == '-')) {
    token.negative = *q == '-';
    ++q;
  }
  if (end - q >= 3 && AsciiToLower(q[0]) == 'i' && AsciiToLower(q[1]) == 'n' && AsciiToLower(q[2]) == 'f') {
    token.infinity = true;
    return finish(q + 3);
  }
  if (end - q >= 2 && q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
    token.hex = true;
    q += 2;
  }
  token.body = static_cast<size_t>(q - p);
  auto take_digits = [&](bool hex, int* count) {
    for (; q < end; ++q) {
      if (*q == '_') {
        token.underscores = true;
      } else if (hex ? IsHexDigit(*q) : IsDigit(*q)) {
        ++*count;
      } else {
        break;
      }
    }
  };
  take_digits(token.hex, &token.mantissa_digits);
  if (q < end && *q == '.') {
    ++q;
    take_digits(token.hex, &token.mantissa_digits);
  }
  if (q < end && (*q == 'p' || *q == 'P' || (!token.hex && (*q == 'e' || *q == 'E')))) {
    token.exponent = static_cast<size_t>(q - p);
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    take_digits(false, &token.exponent_digits);
  }
  return finish(q);
}

// Underscores may only stand between two digits, or between the 0x prefix
// and a digit.
bool UnderscoresAllowed(const FloatToken& token) {
  const std::string_view text = token.text;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '_') continue;
    const bool hex_digits = token.hex && i < token.exponent;
    auto is_digit = [&](char c) { return hex_digits ? IsHexDigit(c) : IsDigit(c); };
    const bool after_digit =
        i == token.body ? token.hex : (i > token.body && is_digit(text[i - 1]));
    const bool before_digit = i + 1 < text.size() && is_digit(text[i + 1]);
    if (!after_digit || !before_digit) return false;
  }
  return true;
}

// Whether an out-of-range literal is too large (rather than too small).
// `mantissa` holds digits and at most one point; each digit is worth
// `digit_weight` units of `exponent`.
bool IsTooLarge(std::string_view mantissa, int64_t exponent, int digit_weight) {
  const size_t point = mantissa.find('.');
  const size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return false;
  const int64_t integer_digits =
      static_cast<int64_t>(point == std::string_view::npos ? mantissa.size() : point);
  const int64_t position = static_cast<int64_t>(first);
  // The value is about 0.d times the base to the power `order`, d being the
  // leading significant digit.
  const int64_t order = position < integer_digits ? integer_digits - position
                                                  : integer_digits - position + 1;
  return order * digit_weight + exponent > 0;
}

// Reads a decimal exponent, saturating far beyond any double's range.
int64_t ReadExponent(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int64_t value = 0;
  for (char c : text) {
    value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{1} << 40);
  }
  return negative ? -value : value;
}

// Parses `number` (digits, point and exponent; no sign, prefix or
// underscore). Too large fails; too small reads as zero.
Outcome ParseUnsigned(std::string_view number, std::chars_format format, double* out) {
  const char* end = number.data() + number.size();
  auto [ptr, ec] = std::from_chars(number.data(), end, *out, format);
  if (ec == std::errc::result_out_of_range) {
    const bool hex = format == std::chars_format::hex;
    const size_t letter = number.find_first_of(hex ? "pP" : "eE");
    const std::string_view mantissa = number.substr(0, letter);
    const int64_t exponent =
        letter == std::string_view::npos ? 0 : ReadExponent(number.substr(letter + 1));
    if (IsTooLarge(mantissa, exponent, hex ? 4 : 1)) return Outcome::kRange;
    *out = 0;
    return Outcome::kOk;
  }
  if (ec != std::errc() || ptr != end) return Outcome::kSyntax;
  return Outcome::kOk;
}

// A decimal mantissa times a power of two, as in 1.5p2.
Outcome ParseBinaryExponent(std::string_view number, double* out) {
  const size_t letter = number.find('p');
  double mantissa = 0;
  const Outcome outcome =
      ParseUnsigned(number.substr(0, letter), std::chars_format::general, &mantissa);
  if (outcome != Outcome::kOk) return outcome;
  const int64_t exponent = ReadExponent(number.substr(letter + 1));
  if (mantissa == 0) {
    *out = 0;
    return Outcome::kOk;
  }
  const double value = std::ldexp(
      mantissa, static_cast<int>(std::clamp<int64_t>(exponent, -100000, 100000)));
  if (std::isinf(value)) return Outcome::kRange;
  *out = value;
  return Outcome::kOk;
}

// The careful reading of any token: NaN, infinities, hexadecimal literals,
// underscores, binary exponents and out-of-range values.
Outcome ParseFloatToken(const FloatToken& token, double* out) {
  if (token.nan) {
    *out = std::numeric_limits<double>::quiet_NaN();
    return Outcome::kOk;
  }
  if (token.infinity) {
    *out = token.negative ? -std::numeric_limits<double>::infinity()
                          : std::numeric_limits<double>::infinity();
    return Outcome::kOk;
  }
  const bool has_exponent = token.exponent != std::string_view::npos;
  if (token.mantissa_digits == 0 || (has_exponent && token.exponent_digits == 0)) {
    return Outcome::kSyntax;
  }
  const char letter = has_exponent ? token.text[token.exponent] : '\0';
  if (token.hex ? !has_exponent : letter == 'P') return Outcome::kSyntax;
  if (token.underscores && !UnderscoresAllowed(token)) return Outcome::kSyntax;

  std::string_view number = token.text.substr(token.body);
  // Only a token of more than 128 bytes with underscores goes to the heap.
  std::array<char, 128> small;
  std::string large;
  if (token.underscores) {
    char* cleaned = small.data();
    if (number.size() > small.size()) {
      large.resize(number.size());
      cleaned = large.data();
    }
    size_t length = 0;
    for (char c : number) {
      if (c != '_') cleaned[length++] = c;
    }
    number = std::string_view(cleaned, length);
  }
  Outcome outcome;
  if (token.hex) {
    outcome = ParseUnsigned(number, std::chars_format::hex, out);
  } else if (letter == 'p') {
    outcome = ParseBinaryExponent(number, out);
  } else {
    outcome = ParseUnsigned(number, std::chars_format::general, out);
  }
  if (outcome == Outcome::kOk && token.negative) *out = -*out;
  return outcome;
}

constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Reads the commonest texts, such as "12.50" or "-7", without from_chars: a
// mantissa of at most 15 digits and its power of ten are exact doubles, so
// their quotient is correctly rounded. Returns false for anything longer or
// any token that goes on with an exponent, underscore, prefix or point.
bool ScanShortDecimal(const char* p, const char* end, double* out) {
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  uint64_t mantissa = 0;
  int digits = 0;
  for (; p < end && IsDigit(*p); ++p, ++digits) mantissa = mantissa * 10 + (*p - '0');
  int fraction_digits = 0;
  if (digits > 0 && p < end && *p == '.') {
    for (++p; p < end && IsDigit(*p); ++p, ++fraction_digits) {
      mantissa = mantissa * 10 + (*p - '0');
    }
  }
  if (digits == 0 || digits + fraction_digits > 15) return false;
  if (p < end) {
    const char next = *p;
    if (next == '.' || next == '_' || next == 'x' || next == 'X' || next == 'e' ||
        next == 'E' || next == 'p' || next == 'P') {
      return false;
    }
  }
  const double value = static_cast<double>(mantissa) / kExactPowersOfTen[fraction_digits];
  *out = negative ? -value : value;
  return true;
}

// Plain decimal tokens, the usual case, go straight to from_chars.
Outcome ScanFloat(std::string_view text, double* out, std::string_view* token_text) {
  const char* p = text.data();
  const char* end = p + text.size();
  if (const Outcome skipped = SkipSpace(p, end); skipped != Outcome::kOk) return skipped;
  if (ScanShortDecimal(p, end, out)) return Outcome::kOk;
  const FloatToken token = TakeFloatToken(p, end);
  *token_text = token.text;
  const bool plain =
      !token.nan && !token.infinity && !token.hex && !token.underscores &&
      token.mantissa_digits > 0 &&
      (token.exponent == std::string_view::npos ||
       ((token.text[token.exponent] | 0x20) == 'e' && token.exponent_digits > 0));
  if (plain) {
    // from_chars takes a leading '-' but not a '+'.
    const char* first = token.text.data() + (token.text[0] == '+' ? 1 : 0);
    const char* last = token.text.data() + token.text.size();
    const auto [ptr, ec] = std::from_chars(first, last, *out);
    if (ec == std::errc() && ptr == last) return Outcome::kOk;
  }
  return ParseFloatToken(token, out);
}

}  // namespace

Status ScanInt64(std::string_view text, int64_t* out) {
  std::string_view token;
  const Outcome outcome = ScanInteger(text, out, &token);
  if (outcome == Outcome::kOk) [[likely]]
    return Status::Ok();
  return ToStatus(outcome, token);
}

Status ScanInt32(std::string_view text, int32_t* out) {
  std::string_view token;
  int64_t value = 0;
  const Outcome outcome = ScanInteger(text, &value, &token);
  if (outcome != Outcome::kOk) return ToStatus(outcome, token);
  if (value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return Status::Error("integer overflow on token " + std::string(token));
  }
  *out = static_cast<int32_t>(value);
  return Status::Ok();
}

Status ScanDouble(std::string_view text, double* out) {
  std::string_view token;
  const Outcome outcome = ScanFloat(text, out, &token);
  if (outcome == Outcome::kOk) [[likely]]
    return Status::Ok();
  return ToStatus(outcome, token);
}

}  // namespace rowhaul::parquet
