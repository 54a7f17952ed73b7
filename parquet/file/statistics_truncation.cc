#include "parquet/file/statistics_truncation.h"

#include <cstdint>

#include "base/utf8.h"

namespace rowhaul::parquet {
namespace {

bool IsContinuationByte(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// The longest prefix of at most `limit` bytes that does not end inside a
// UTF-8 sequence. Bytes that are no UTF-8 are cut anywhere.
std::string_view CharacterPrefix(std::string_view value, size_t limit) {
  size_t cut = limit;
  for (int back = 0; back < 3 && cut > 0 && IsContinuationByte(value[cut]); ++back) {
    --cut;
  }
  if (cut == 0 || IsContinuationByte(value[cut])) cut = limit;
  return value.substr(0, cut);
}

}  // namespace

std::optional<std::string> ShortenedLowerBound(std::string_view value,
                                               size_t limit) {
  if (value.size() <= limit) return std::nullopt;
  return std::string(CharacterPrefix(value, limit));
}

std::optional<std::string> ShortenedUpperBound(std::string_view value,
                                               size_t limit) {
  if (value.size() <= limit) return std::nullopt;
  std::string bound(CharacterPrefix(value, limit));
  // Raise the last character; one that cannot be raised is dropped and the
  // one before it raised instead. The result sorts after every value that
  // starts with the prefix, since UTF-8 keeps code point order in bytes.
  while (!bound.empty()) {
    size_t start = bound.size() - 1;
    while (start > 0 && bound.size() - start < 4 && IsContinuationByte(bound[start])) {
      --start;
    }
    uint32_t code_point = 0;
    const size_t length = DecodeUtf8(bound, start, &code_point);
    if (length != 0 && start + length == bound.size()) {
      bound.resize(start);
      if (code_point < 0x10FFFF) {
        ++code_point;
        if (code_point == 0xD800) code_point = 0xE000;  // past the surrogates
        AppendUtf8(code_point, &bound);
        return bound;
      }
      continue;
    }
    // Not UTF-8 here: raise the last byte as a plain byte string would.
    const uint8_t last = static_cast<uint8_t>(bound.back());
    bound.pop_back();
    if (last < 0xFF) {
      bound.push_back(static_cast<char>(last + 1));
      return bound;
    }
  }
  return std::nullopt;
}

}  // namespace rowhaul::parquet
