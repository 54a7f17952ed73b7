/*
 * Checks that Quote wraps text in double quotes, keeps visible characters and escapes those a
 * reader could miss or mistake. One table pairs each input with its full quoted form.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

namespace rowhaul {
namespace {

TEST(QuoteTest, EscapesWhatAReaderCannotSee) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      // Ordinary text keeps its characters.
      {"ascii", "mysql", "\"mysql\""},
      {"blank", "a b", "\"a b\""},
      {"accents and emoji", "émile 😀", "\"émile 😀\""},
      {"emoji with variation selector", "\u2764\ufe0f", "\"\u2764\ufe0f\""},
      {"cjk", "数据", "\"数据\""},
      {"combining mark", "e\u0301", "\"e\u0301\""},
      {"quotes and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"control characters", "\a\b\f\n\r\t\v\x01\x7f",
       "\"\\a\\b\\f\\n\\r\\t\\v\\x01\\x7f\""},
      {"invalid utf-8", "a\xff\xe2\x82", "\"a\\xff\\xe2\\x82\""},
      {"c1 control", "\u0085", "\"\\u0085\""},
      // Format characters (Cf).
      {"zero width space", "mysql\u200b", "\"mysql\\u200b\""},
      {"zero width joiner", "a\u200db", "\"a\\u200db\""},
      {"right-to-left override", "x\u202ey", "\"x\\u202ey\""},
      {"left-to-right isolate", "\u2066", "\"\\u2066\""},
      {"word joiner", "\u2060", "\"\\u2060\""},
      {"soft hyphen", "\u00ad", "\"\\u00ad\""},
      {"byte order mark", "\ufeff", "\"\\ufeff\""},
      {"arabic letter mark", "\u061c", "\"\\u061c\""},
      {"mongolian vowel separator", "\u180e", "\"\\u180e\""},
      {"interlinear annotation", "\ufff9", "\"\\ufff9\""},
      {"tag character", "\U000E0041", "\"\\U000e0041\""},
      {"musical format", "\U0001D173", "\"\\U0001d173\""},
      // Separators (Zl, Zp) and spaces that look like a blank (Zs).
      {"line separator", "\u2028", "\"\\u2028\""},
      {"paragraph separator", "\u2029", "\"\\u2029\""},
      {"no-break space", "a\u00a0b", "\"a\\u00a0b\""},
      {"em space", "\u2003", "\"\\u2003\""},
      {"ideographic space", "\u3000", "\"\\u3000\""},
      // Other characters that show nothing.
      {"hangul filler", "a\u3164b", "\"a\\u3164b\""},
      {"hangul choseong filler", "\u115f", "\"\\u115f\""},
      {"combining grapheme joiner", "a\u034fb", "\"a\\u034fb\""},
      {"mongolian variation selector", "\u180b", "\"\\u180b\""},
      // Private use and noncharacters.
      {"private use", "\ue000", "\"\\ue000\""},
      {"supplementary private use", "\U000F0000", "\"\\U000f0000\""},
      {"noncharacter", "\ufdd0\uffff", "\"\\ufdd0\\uffff\""},
  };
  for (const Case& c : cases) {
    // Names the row, since many of the inputs would be invisible in a failure message.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quote(c.text), c.want);
  }
}

}  // namespace
}  // namespace rowhaul
