#include "app/copy/copy_statement.h"

#include <gtest/gtest.h>

namespace rowhaul::app {
namespace {

TEST(CopyStatementTest, MatchesQueryAndPath) {
  struct Case {
    std::string piece;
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
      {"COPY (SELECT * FROM t WHERE name = 'x') TO 'out.parquet' -- 'note'", true,
       "SELECT * FROM t WHERE name = 'x'", "note"},
      {"COPY (SELECT 1) TO 'it''s.parquet'", true, "SELECT 1", "s.parquet"},
      {"COPY (SELECT 1) TO 'a' AND 'b'", true, "SELECT 1", "b"},
      {"copy (select 1) to 'x'", true, "select 1", "x"},
      {"COPY (SELECT ')' ) TO 'f'", true, "SELECT ')' ", "f"},
      {"(SELECT 1) 'x.parquet'", true, "SELECT 1", "x.parquet"},
      {"COPY (SELECT 1)\nTO 'a.parquet'", true, "SELECT 1", "a.parquet"},
      {"COPY (SELECT a,\n  b\r\nFROM t\n) TO\n'/tmp/out dir/x.parquet'\n", true,
       "SELECT a,\n  b\r\nFROM t\n", "/tmp/out dir/x.parquet"},
      {"COPY (SELECT 1) TO ''", false, "", ""},
      {"COPY () TO 'a'", false, "", ""},
      {"COPY (SELECT 1) TO \"a.parquet\"", false, "", ""},
      {"COPY SELECT 1 TO 'a.parquet'", false, "", ""},
      {"COPY )SELECT 1( TO 'a.parquet'", false, "", ""},
      {"'a'", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    const std::optional<CopyStatement> statement = MatchCopyStatement(c.piece);
    ASSERT_EQ(statement.has_value(), c.matches);
    if (!statement) continue;
    EXPECT_EQ(statement->query, c.query);
    EXPECT_EQ(statement->path, c.path);
  }
}

TEST(CopyStatementTest, CopyListSkipsBlankPiecesAndRefusesOthers) {
  auto list = ParseCopyList(
      ";COPY (SELECT 1) TO 'a.parquet'; COPY (SELECT 2) TO 'b.parquet';\t\n\v\f\r ;");
  ASSERT_TRUE(list.ok()) << list.status().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].number, 2);
  EXPECT_EQ((*list)[0].path, "a.parquet");
  EXPECT_EQ((*list)[1].number, 3);
  EXPECT_EQ((*list)[1].query, "SELECT 2");

  auto blank = ParseCopyList(" ;; ");
  ASSERT_TRUE(blank.ok());
  EXPECT_TRUE(blank->empty());

  // A ";" in a literal splits the statement; the first half fails to match.
  auto split = ParseCopyList("COPY (SELECT 'a;b') TO 'x.parquet'");
  ASSERT_FALSE(split.ok());
  EXPECT_EQ(split.status().message(),
            "invalid copy statement 1: \"COPY (SELECT 'a\": expected COPY (query) TO 'path'");

  auto typo = ParseCopyList("COPY (SELECT 1) TO 'a';\nCOPY (SELECT 2) TO \"b\"");
  ASSERT_FALSE(typo.ok());
  EXPECT_EQ(typo.status().message(),
            "invalid copy statement 2: \"\\nCOPY (SELECT 2) TO \\\"b\\\"\": "
            "expected COPY (query) TO 'path'");
}

}  // namespace
}  // namespace rowhaul::app
