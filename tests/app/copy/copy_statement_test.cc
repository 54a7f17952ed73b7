/*
 * Checks how copy statements are read from text, on two levels. MatchCopyStatement takes one piece
 * and either splits it into a query and a path or returns nothing. ParseCopyList cuts a whole list
 * at semicolons, drops pieces of blanks and comments, numbers the rest by their place in the list,
 * and turns a piece that does not match into an error quoting it. Each test feeds in literal text
 * and compares the exact result; the paths are compared as text and no file is opened here.
 */
#include "app/copy/copy_statement.h"

#include <gtest/gtest.h>

namespace rowhaul::app {
namespace {

using namespace std::string_literals;

// A piece matches as a whole or not at all, and query and path come back byte for byte: "COPY ( )
// TO ' a b '" gives the query " " and the path " a b ". The parenthesis that ends the query is
// neither simply the first ")" nor the last. In "COPY (SELECT ')' ) TO 'f'" the first one sits in
// a literal, and in "COPY (SELECT 1) TO 'a(1).parquet'" the last one sits in the path.
TEST(CopyStatementTest, MatchesQueryAndPath) {
  struct Case {
    std::string piece;
    // When this is false the loop below never looks at query and path, so those cases leave them
    // blank.
    bool matches;
    std::string query;
    std::string path;
  };
  const Case cases[] = {
      {"COPY (SELECT * FROM qv_config) TO './config.parquet'", true,
       "SELECT * FROM qv_config", "./config.parquet"},
      {"COPY (SELECT * FROM t WHERE name = 'x') TO 'out.parquet'", true,
       "SELECT * FROM t WHERE name = 'x'", "out.parquet"},
      {"COPY (SELECT COUNT(*) FROM t) TO 'c.parquet'", true, "SELECT COUNT(*) FROM t",
       "c.parquet"},
      {"COPY (SELECT a FROM t WHERE id IN (SELECT id FROM u)) TO 'x.parquet'", true,
       "SELECT a FROM t WHERE id IN (SELECT id FROM u)", "x.parquet"},
      {"COPY (SELECT * FROM (SELECT a FROM t) x) TO 'p.parquet'", true,
       "SELECT * FROM (SELECT a FROM t) x", "p.parquet"},
      {"COPY (SELECT 1) TO 'a(1).parquet'", true, "SELECT 1", "a(1).parquet"},
      {"copy (select 1) to 'x'", true, "select 1", "x"},
      {"CoPy(SELECT 1)To'x' \t\r\n", true, "SELECT 1", "x"},
      {"COPY (SELECT ')' ) TO 'f'", true, "SELECT ')' ", "f"},
      {"COPY ( ) TO ' a b '", true, " ", " a b "},
      {"COPY (SELECT 1 -- ) TO 'x'\n) TO 'y'", true, "SELECT 1 -- ) TO 'x'\n", "y"},
      {"COPY (SELECT 1)\nTO 'a.parquet'", true, "SELECT 1", "a.parquet"},
      {"COPY (SELECT a,\n  b\r\nFROM t\n) TO\n'/tmp/out dir/x.parquet'\n", true,
       "SELECT a,\n  b\r\nFROM t\n", "/tmp/out dir/x.parquet"},
      // Comments before the statement are not the query's.
      {"-- orders (all rows)\nCOPY (SELECT 1) TO 'o.parquet'", true, "SELECT 1",
       "o.parquet"},
      {"\n  # (x) 'y'\r\n/* a\n(b) 'c' */ /**/--\n\tCOPY (SELECT 1) TO 'o'", true,
       "SELECT 1", "o"},
      // The path would have to be guessed, or there is more than a statement.
      {"COPY (SELECT * FROM t WHERE name = 'x') TO 'out.parquet' -- 'note'", false, "",
       ""},
      {"COPY (SELECT 1 AS a) TO 'a.parquet'  -- was 'orders-2023.parquet'", false, "",
       ""},
      {"COPY (SELECT 1) TO 'a.parquet' -- note", false, "", ""},
      {"COPY (SELECT 1) TO 'it''s.parquet'", false, "", ""},
      {"COPY (SELECT 1) TO 'a' AND 'b'", false, "", ""},
      {"COPY (SELECT 1) TO 'a' 'b'", false, "", ""},
      {"COPY (SELECT 1 AS a) TO 'a.parquet' garbage", false, "", ""},
      {"COPY (SELECT 1) TO 'a.parquet';", false, "", ""},
      {"(SELECT 1) 'x.parquet'", false, "", ""},
      {"SELECT (1) INTO 'x.parquet'", false, "", ""},
      {"COPY (SELECT 1) INTO 'x.parquet'", false, "", ""},
      {"COPY (SELECT 1) 'x.parquet'", false, "", ""},
      {"COPYRIGHT (SELECT 1) TO 'x.parquet'", false, "", ""},
      {"x COPY (SELECT 1) TO 'x.parquet'", false, "", ""},
      {"-- note COPY (SELECT 1) TO 'x.parquet'", false, "", ""},
      {"/* unclosed COPY (SELECT 1) TO 'x.parquet'", false, "", ""},
      {"COPY x (SELECT 1) TO 'x.parquet'", false, "", ""},
      {"COPY (SELECT 1) x TO 'x.parquet'", false, "", ""},
      {"COPY (SELECT 1) TO x 'x.parquet'", false, "", ""},
      {"COPY (SELECT 1) TO 'x.parquet", false, "", ""},
      {"COPY (SELECT 1) TO ''", false, "", ""},
      {"COPY () TO 'a'", false, "", ""},
      {"COPY (SELECT 1) TO \"a.parquet\"", false, "", ""},
      {"COPY SELECT 1 TO 'a.parquet'", false, "", ""},
      {"COPY )SELECT 1( TO 'a.parquet'", false, "", ""},
      {"COPY ) TO 'a.parquet'", false, "", ""},
      {"COPY", false, "", ""},
      {"'a'", false, "", ""},
      {"'", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    const std::optional<CopyStatement> statement = MatchCopyStatement(c.piece);
    // A mismatch here ends the whole test, so the cases after it are not tried; the trace above
    // names the piece at fault.
    ASSERT_EQ(statement.has_value(), c.matches);
    if (!statement) continue;
    EXPECT_EQ(statement->query, c.query);
    EXPECT_EQ(statement->path, c.path);
  }
}

// Blank pieces are dropped from the result but still counted, so a statement's number is its place
// among the pieces between semicolons, not its index in the list.
TEST(CopyStatementTest, CopyListSkipsBlankPiecesAndRefusesOthers) {
  // The leading ";" makes an empty first piece, so the two statements are pieces 2 and 3. The
  // whitespace after the last statement holds each blank character of C, and a piece made of them
  // is no error.
  auto list = ParseCopyList(
      ";COPY (SELECT 1) TO 'a.parquet'; COPY (SELECT 2) TO 'b.parquet';\t\n\v\f\r ;");
  ASSERT_TRUE(list.ok()) << list.status().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].number, 2);
  EXPECT_EQ((*list)[0].path, "a.parquet");
  EXPECT_EQ((*list)[1].number, 3);
  EXPECT_EQ((*list)[1].query, "SELECT 2");

  // A file of statements with comments between them and after the last.
  auto commented = ParseCopyList(
      "-- daily\nCOPY (SELECT 1) TO 'a.parquet';\n# next (b)\nCOPY (SELECT 2) TO "
      "'b.parquet';\n/* end */\n-- COPY (SELECT 3) TO 'c.parquet'\n");
  ASSERT_TRUE(commented.ok()) << commented.status().message();
  ASSERT_EQ(commented->size(), 2u);
  EXPECT_EQ((*commented)[0].query, "SELECT 1");
  EXPECT_EQ((*commented)[1].query, "SELECT 2");
  EXPECT_EQ((*commented)[1].path, "b.parquet");

  // A list without a statement parses to an empty one instead of failing. In the last entry a ";"
  // stands inside a "#" comment; cut there or not, what is left is comments and blanks.
  for (const char* blank : {" ;; ", "-- only a comment", "# a ; /* b */ ;\n--"}) {
    SCOPED_TRACE(blank);
    auto parsed = ParseCopyList(blank);
    ASSERT_TRUE(parsed.ok()) << parsed.status().message();
    EXPECT_TRUE(parsed->empty());
  }
}

// An error gives the piece's number, the piece itself as it stood between the semicolons, and the
// reason. The quoted piece is escaped to stay on one line: a newline shows as \n, a double quote
// as \", a NUL byte as \x00. A NUL is refused in the path alone: in the last case statement 1 has
// one in its query and passes, and statement 2 is the one reported.
TEST(CopyStatementTest, CopyListRefusals) {
  const struct {
    // A std::string built with the s suffix where the text holds a NUL; from a plain char pointer
    // it would end at that byte and the case would test a shorter list.
    std::string list;
    std::string message;
  } cases[] = {
      // A ";" in a literal splits the statement; the first half fails to match.
      {"COPY (SELECT 'a;b') TO 'x.parquet'",
       "invalid copy statement 1: \"COPY (SELECT 'a\": expected COPY (query) TO 'path'"},
      {"COPY (SELECT 1) TO 'a';\nCOPY (SELECT 2) TO \"b\"",
       "invalid copy statement 2: \"\\nCOPY (SELECT 2) TO \\\"b\\\"\": "
       "expected COPY (query) TO 'path'"},
      {"COPY (SELECT 1 AS a) TO 'a.parquet'  -- was 'orders-2023.parquet'",
       "invalid copy statement 1: \"COPY (SELECT 1 AS a) TO 'a.parquet'  -- was "
       "'orders-2023.parquet'\": expected COPY (query) TO 'path'"},
      {"COPY (SELECT 1) TO 'a'; /* unclosed ",
       "invalid copy statement 2: \" /* unclosed \": expected COPY (query) TO 'path'"},
      // Two targets that a C file name would read as one.
      {"COPY (SELECT 1) TO 'c.parquet\0A'"s,
       "invalid copy statement 1: \"COPY (SELECT 1) TO 'c.parquet\\x00A'\": "
       "the path holds a NUL byte"},
      {"COPY (SELECT '\0') TO 'c.parquet';COPY (SELECT 1) TO '\0'"s,
       "invalid copy statement 2: \"COPY (SELECT 1) TO '\\x00'\": the path holds a NUL "
       "byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto parsed = ParseCopyList(c.list);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.status().message(), c.message);
  }
}

}  // namespace
}  // namespace rowhaul::app
