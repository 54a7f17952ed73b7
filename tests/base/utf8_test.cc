/*
 * Checks UTF-8 validation and repair together: each table row runs through IsValidUtf8 and then
 * ReplaceInvalidUtf8.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace rowhaul {
namespace {

TEST(Utf8Test, InvalidBytesAreReplacedOneByOne) {
  const std::string kFffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // equal to text when valid
  };
  // Each bad byte gets its own U+FFFD, so the cut-off pair E2 82 gives two, not one. Overlong
  // forms, surrogates and values above U+10FFFF count as bad throughout. The NUL row passes its
  // length, since the literal would otherwise end at the NUL.
  const Case cases[] = {
      {"ascii longer than a chunk", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz"},
      {"two to four bytes", "é€😀", "é€😀"},
      {"bad byte after a clean chunk", "abcdefgh\xFF", "abcdefgh" + kFffd},
      {"lone continuation", "a\x80z", "a" + kFffd + "z"},
      {"truncated three-byte sequence", "\xE2\x82", kFffd + kFffd},
      {"truncated at the end after ascii", "0123456789\xF0\x9F\x98", "0123456789" + kFffd + kFffd + kFffd},
      {"overlong slash", "\xC0\xAF", kFffd + kFffd},
      {"overlong three-byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"replacement character kept", kFffd, kFffd},
      {"nul byte is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Valid text needs no repair, so equality with the wanted output doubles as the expected
    // verdict.
    EXPECT_EQ(IsValidUtf8(c.text), c.text == c.want);
    // Old content must be replaced, not appended to.
    std::string out = "stale";
    ReplaceInvalidUtf8(c.text, &out);
    EXPECT_EQ(out, c.want);
  }
}

}  // namespace
}  // namespace rowhaul
