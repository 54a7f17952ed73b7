/*
 * Decodes, checks, encodes and repairs UTF-8. DecodeUtf8 holds the validity rules; IsValidUtf8 and
 * ReplaceInvalidUtf8 both walk a text by the length it returns and treat 0 as an invalid byte at
 * that position. AppendUtf8 goes the other way and checks nothing.
 */
#include "base/utf8.h"

#include "base/little_endian.h"

namespace rowhaul {

size_t DecodeUtf8(std::string_view text, size_t pos, uint32_t* code_point) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[pos + i]); };
  // Read without a bounds check, so pos must be less than text.size().
  const uint8_t lead = byte(0);
  size_t length;
  uint32_t cp;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    // Continuation bytes (80 to BF), C0 and C1 (which could only start overlong forms) and F5 to
    // FF can't lead a sequence.
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // The lead byte alone doesn't rule these out: E0 80 80 decodes to 0, ED A0 80 to the surrogate
  // 0xD800, and F4 90 80 80 to 0x110000.
  if ((length == 3 && cp < 0x800) ||
      (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  *code_point = cp;
  return length;
}

bool IsValidUtf8(std::string_view text) {
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  size_t pos = 0;
  while (pos < text.size()) {
    // Most column texts are ASCII: skip them eight bytes at a time.
    while (pos + 8 <= text.size()) {
      // A set high bit marks a non-ASCII byte somewhere in the eight; the bytewise loop below
      // finds it.
      if ((LoadLittleEndian<uint64_t>(text.data() + pos) & kHighBits) != 0) break;
      pos += 8;
    }
    // Short texts and tails are mostly ASCII too.
    while (pos < text.size() && static_cast<uint8_t>(text[pos]) < 0x80) ++pos;
    if (pos >= text.size()) break;
    uint32_t code_point;
    const size_t length = DecodeUtf8(text, pos, &code_point);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

void AppendUtf8(uint32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    // For example, 0xE9 gives C3 A9.
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

void ReplaceInvalidUtf8(std::string_view text, std::string* out) {
  // `text` must not view *out, whose contents are dropped here.
  out->clear();
  size_t pos = 0;
  while (pos < text.size()) {
    uint32_t code_point;
    const size_t length = DecodeUtf8(text, pos, &code_point);
    if (length == 0) {
      out->append("\xEF\xBF\xBD");
      // Step one byte, not the length the lead announced, so valid text after a broken sequence
      // survives: E2 82 41 becomes two replacements and "A".
      ++pos;
    } else {
      out->append(text.data() + pos, length);
      pos += length;
    }
  }
}

}  // namespace rowhaul
