/*
 * Picks connection keys out of a blank-separated descriptor and can blank out its passwords in
 * place. Both functions split the text on their own, at the same single blank, so a change to how
 * tokens end has to be made in both. Neither reports errors: what does not fit is passed over.
 */
#include "app/connect/descriptor.h"

namespace rowhaul::app {
namespace {

// The piece of `text` between the `index`-th separator and the next one.
std::string_view Piece(std::string_view text, char separator, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    const size_t found = text.find(separator, start);
    if (found == std::string_view::npos) return {};
    start = found + 1;
  }
  // With no further separator the length wraps round to a huge count, which substr cuts to what is
  // left. Piece 1 of "port=33=06" is "33".
  return text.substr(start, text.find(separator, start) - start);
}

}  // namespace

DescriptorKeys ParseConnectionDescriptor(std::string_view text) {
  DescriptorKeys keys;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view token = text.substr(start, end - start);
    start = end + 1;
    if (token.find('=') == std::string_view::npos) continue;
    const std::string_view key = Piece(token, '=', 0);
    std::string value(Piece(token, '=', 1));
    if (key == "user") {
      keys.user = std::move(value);
    } else if (key == "password") {
      keys.password = std::move(value);
    } else if (key == "host") {
      keys.host = std::move(value);
    } else if (key == "port") {
      keys.port = std::move(value);
    } else if (key == "database") {
      keys.database = std::move(value);
    }
  }
  return keys;
}

void OverwriteDescriptorPasswords(std::span<char> text) {
  constexpr std::string_view kKey = "password=";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != ' ') ++end;
    const std::string_view token(text.data() + start, end - start);
    if (token.starts_with(kKey)) {
      // Runs to the blank, not to a second "=": in "password=a=b" all of "a=b" is overwritten,
      // though parsing keeps only "a".
      for (size_t pos = start + kKey.size(); pos < end; ++pos) text[pos] = 'x';
    }
    start = end + 1;
  }
}

}  // namespace rowhaul::app
