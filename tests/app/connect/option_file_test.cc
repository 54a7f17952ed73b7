#include "app/connect/option_file.h"

#include <gtest/gtest.h>

#include "tests/support/option_file_text.h"

namespace rowhaul::app {
namespace {

using Kind = OptionLine::Kind;

OptionLine Option(int line, std::string group, std::string name,
                  std::optional<std::string> value) {
  OptionLine option;
  option.line_number = line;
  option.group = std::move(group);
  option.name = std::move(name);
  option.value = std::move(value);
  return option;
}

OptionLine Directive(int line, Kind kind, std::string path) {
  OptionLine directive;
  directive.kind = kind;
  directive.line_number = line;
  directive.path = std::move(path);
  return directive;
}

TEST(OptionFileTest, ReadsGroupsOptionsCommentsQuotesAndEscapes) {
  const std::string text =
      "# a comment\n"
      "; another\n"
      "\n"
      "[Client]   # a comment after the header\n"
      "host = db1.example.com\n"
      "  port=3307  \n"
      "user\t=\treport\r\n"
      "password = \"p#ss w=rd\" # quoted: the # belongs to the value\n"
      "password2 = 'it\\'s' ; comment\n"
      "unquoted = a b # comment\n"
      "escapes = \\s\\tx\\\\y\\n\\q\\s\n"
      "quoted_escapes = \"\\\"\\'\\b\\r\"\n"
      "loose-ssl_ca = /etc/ca.pem\n"
      "ssl-verify-server-cert\n"
      "empty =\n"
      "[rowhaul]\n"
      "!include /etc/extra.cnf\n"
      "!includedir  conf.d  \n"
      "socket=/run/db.sock";
  Result<std::vector<OptionLine>> lines = ParseOptionFile(text);
  ASSERT_TRUE(lines.ok()) << lines.status().message();
  const std::vector<OptionLine> want = {
      Option(5, "client", "host", "db1.example.com"),
      Option(6, "client", "port", "3307"),
      Option(7, "client", "user", "report"),
      Option(8, "client", "password", "p#ss w=rd"),
      Option(9, "client", "password2", "it's"),
      Option(10, "client", "unquoted", "a b"),
      Option(11, "client", "escapes", " \tx\\y\n\\q "),
      Option(12, "client", "quoted-escapes", "\"'\b\r"),
      Option(13, "client", "ssl-ca", "/etc/ca.pem"),
      Option(14, "client", "ssl-verify-server-cert", std::nullopt),
      Option(15, "client", "empty", ""),
      Directive(17, Kind::kInclude, "/etc/extra.cnf"),
      Directive(18, Kind::kIncludeDir, "conf.d"),
      Option(19, "rowhaul", "socket", "/run/db.sock"),
  };
  EXPECT_EQ(*lines, want);
}

TEST(OptionFileTest, MalformedLinesNameTheLineButNotItsText) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    const char* message;
  } cases[] = {
      {"password=secret\n", "line 1: an option stands before the first [group]"},
      {"[client\npassword=secret\n", "line 1: a group header lacks its closing \"]\""},
      {"[client] password=secret\n", "line 1: text follows a group header"},
      {"[client]\npassword=\"secret\n", "line 2: a quoted value lacks its closing quote"},
      {"[client]\npassword='secret'x\n",
       "line 2: text follows the closing quote of a value"},
      {"[client]\n = secret\n", "line 2: an option without a name"},
      {"[client]\n!include\n", "line 2: the directive names no path"},
      {"[client]\n!includes secret\n",
       "line 2: unknown directive; want !include or !includedir"},
      // A NUL would cut the value where C calls read it.
      {"[client]\ndatabase=x\0junk\n"sv, "line 2: holds a NUL byte"},
      {"[client]\npassword=\"a\0b\"\n"sv, "line 2: holds a NUL byte"},
      {"[client]\n\n!include a\0.cnf\n"sv, "line 3: holds a NUL byte"},
      {"[cli\0ent]\nuser=u\n"sv, "line 1: holds a NUL byte"},
      {"[client]\nus\0er=u\n"sv, "line 2: holds a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::vector<OptionLine>> lines = ParseOptionFile(c.text);
    ASSERT_FALSE(lines.ok());
    EXPECT_EQ(lines.status().message(), c.message);
  }
}

TEST(OptionFileTest, FormattedLinesParseBackToThemselves) {
  // The "loose-" lines were found by the fuzz target: taking the prefix off
  // them once made a comment of the first and lost the blanks of the second.
  const std::string text =
      "[client]\npassword=\" a\\\\b\\\"c#d;e'\\n\\t\\b\\r \"\nflag\n"
      "loose-;\t\t co[t]\nloose-  spaced\n"
      "[x y]\n!include a b\n!includedir c\nname=plain\n";
  Result<std::vector<OptionLine>> first = ParseOptionFile(text);
  ASSERT_TRUE(first.ok()) << first.status().message();
  Result<std::vector<OptionLine>> again =
      ParseOptionFile(testing::FormatOptionFile(*first));
  ASSERT_TRUE(again.ok()) << again.status().message();
  ASSERT_EQ(again->size(), first->size());
  for (size_t i = 0; i < first->size(); ++i) {
    OptionLine expected = (*first)[i];
    expected.line_number = (*again)[i].line_number;
    EXPECT_EQ((*again)[i], expected) << i;
  }
  EXPECT_EQ((*first)[0].value, " a\\b\"c#d;e'\n\t\b\r ");
  EXPECT_EQ((*first)[2].name, "loose-;\t\t co[t]");
  EXPECT_EQ((*first)[3].name, "spaced");
}

}  // namespace
}  // namespace rowhaul::app
