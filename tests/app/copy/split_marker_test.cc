#include "app/copy/split_marker.h"

#include <gtest/gtest.h>

#include "app/copy/split_ranges.h"

namespace rowhaul::app {
namespace {

// Each query with "C" standing for the condition wherever the marker counts.
TEST(SplitMarkerTest, OnlyInSqlText) {
  const struct {
    const char* query;
    const char* replaced;
  } cases[] = {
      {"SELECT * FROM t WHERE {split}", "SELECT * FROM t WHERE C"},
      {"SELECT * FROM t WHERE {split} AND u IN (SELECT k FROM u WHERE {split})",
       "SELECT * FROM t WHERE C AND u IN (SELECT k FROM u WHERE C)"},
      {"{split}{split}", "CC"},
      // Comments of every kind.
      {"SELECT * FROM t /* {split} */", "SELECT * FROM t /* {split} */"},
      {"SELECT * FROM t /*! {split} */ WHERE {split}",
       "SELECT * FROM t /*! {split} */ WHERE C"},
      {"SELECT * FROM t -- {split}\nWHERE {split}",
       "SELECT * FROM t -- {split}\nWHERE C"},
      {"SELECT * FROM t # {split}\nWHERE {split}", "SELECT * FROM t # {split}\nWHERE C"},
      {"SELECT * FROM t --\t{split}", "SELECT * FROM t --\t{split}"},
      {"SELECT * FROM t /* unclosed {split}", "SELECT * FROM t /* unclosed {split}"},
      // Strings and quoted names.
      {"SELECT * FROM t WHERE s <> '{split}'", "SELECT * FROM t WHERE s <> '{split}'"},
      {"SELECT * FROM t WHERE s <> \"{split}\" AND {split}",
       "SELECT * FROM t WHERE s <> \"{split}\" AND C"},
      {"SELECT `{split}` FROM t WHERE {split}", "SELECT `{split}` FROM t WHERE C"},
      {"SELECT 'it''s {split}', `a``{split}` FROM t WHERE {split}",
       "SELECT 'it''s {split}', `a``{split}` FROM t WHERE C"},
      {"SELECT '/*' FROM t WHERE {split} -- '", "SELECT '/*' FROM t WHERE C -- '"},
      {"SELECT '--', \"#\" FROM t WHERE {split}", "SELECT '--', \"#\" FROM t WHERE C"},
      {"SELECT 'unclosed {split}", "SELECT 'unclosed {split}"},
      {"SELECT '\\\\' FROM t WHERE {split}", "SELECT '\\\\' FROM t WHERE C"},
      // Readings that differ between servers and SQL modes: the marker
      // counts only where every reading has it in SQL text.
      {"SELECT 'a\\' {split} '' FROM t", "SELECT 'a\\' {split} '' FROM t"},
      {"SELECT '\\'' {split} '' FROM t", "SELECT '\\'' {split} '' FROM t"},
      {"SELECT \"a\\\" {split} \"\" FROM t", "SELECT \"a\\\" {split} \"\" FROM t"},
      {"SELECT 1--1 FROM t WHERE {split}", "SELECT 1--1 FROM t WHERE {split}"},
      {"SELECT 1 # '\nFROM t WHERE {split} -- '",
       "SELECT 1 # '\nFROM t WHERE {split} -- '"},
      {"SELECT {spli} FROM t", "SELECT {spli} FROM t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(WithSplitMarkerReplaced(c.query, "C"), c.replaced);
    EXPECT_EQ(HasSplitMarker(c.query), std::string(c.query) != c.replaced);
  }
}

TEST(SplitMarkerTest, EndsInLineComment) {
  const struct {
    const char* query;
    bool ends_in_comment;
  } cases[] = {
      {"SELECT 1", false},          {"SELECT 1 -- note", true},
      {"SELECT 1 # note", true},    {"SELECT 1 -- note\n", false},
      {"SELECT 1 /* -- */", false}, {"SELECT '-- x'", false},
      {"SELECT 1--1", true},  // a comment where "--" needs no blank after it
      {"SELECT '\\' -- '", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(EndsInLineComment(c.query), c.ends_in_comment);
  }
}

// A query whose only "{split}" is in a comment or a literal is read as a
// derived table with the range's condition, never with the whole table in
// every range.
TEST(SplitMarkerTest, RangeQueryOfAMarkerInACommentOrLiteral) {
  SplitRange range;
  range.lower = SplitKey{KeyKind::kInteger, 4};
  EXPECT_EQ(
      RangeQuery("SELECT * FROM t /* {split} */ WHERE s <> '{split}'", range, "`k`"),
      "SELECT * FROM (SELECT * FROM t /* {split} */ WHERE s <> '{split}') rowhaul_split "
      "WHERE (`k` >= 4)");
  EXPECT_EQ(
      BoundsQuery("SELECT k FROM t WHERE {split} AND s <> '{split}'", "`k`"),
      "SELECT MIN(`k`), MAX(`k`) FROM (SELECT k FROM t WHERE (1 = 1) AND s <> '{split}') "
      "rowhaul_split");
  // A comment at the end cannot take the derived table's parenthesis.
  EXPECT_EQ(RangeQuery("SELECT * FROM t # {split}", range, "`k`"),
            "SELECT * FROM (SELECT * FROM t # {split}\n) rowhaul_split WHERE (`k` >= 4)");
}

}  // namespace
}  // namespace rowhaul::app
