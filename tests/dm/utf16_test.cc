#include "backends/dm/utf16.h"

#include <gtest/gtest.h>

namespace rowhaul::dm {
namespace {

// The encoder writes through a 4 KiB buffer; long texts cross its end with
// characters of every width, and text already in `out` stays in front.
TEST(Utf16Test, AppendsUtf8ForEveryWidthAndUnpairedSurrogates) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string utf8;
  };
  std::vector<Case> cases = {
      {"empty", u"", ""},
      {"ascii", u"abc", "abc"},
      {"two, three and four bytes", u"\u00e9\u4e2d\U0001F600", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"edges of each width", u"\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"lone high, lone low, high at the end", std::u16string(u"a\xD800" u"b\xDC00") + u'\xD83D',
       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const char* unit : {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}) {
    Case long_case{"long text", u"x", "x"};
    const std::u16string wide = Utf8ToUtf16(unit);
    for (int i = 0; i < 5000; ++i) long_case.text += wide, long_case.utf8 += unit;
    cases.push_back(long_case);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "kept ";
    AppendUtf16AsUtf8(c.text, out);
    EXPECT_EQ(out, "kept " + c.utf8);
  }
}

}  // namespace
}  // namespace rowhaul::dm
