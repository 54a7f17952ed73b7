/*
 * Feeds paths to DeriveRootName and compares the names it returns, covering tab removal, trimming
 * at both ends and the repair of bytes that are not UTF-8.
 */
#include "app/output/root_name.h"

#include <gtest/gtest.h>

namespace rowhaul::app {
namespace {

TEST(RootNameTest, PathBecomesACleanUtf8Name) {
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  // The byte \xff cannot occur in UTF-8, so it becomes U+FFFD, whose encoding is EF BF BD.
  const Case cases[] = {
      {"plain", "./out/orders.parquet", "./out/orders.parquet"},
      {"tabs anywhere are removed", "ro\tot.parquet\t", "root.parquet"},
      {"blanks at the ends are trimmed", "  out/a b.parquet ", "out/a b.parquet"},
      {"tab, then trailing blank", "ro\tot.parquet ", "root.parquet"},
      {"line breaks at the ends are white space", "\nx.parquet\r\n", "x.parquet"},
      {"invalid UTF-8 repaired after cleaning", " r\xff.parquet\t", "r\xEF\xBF\xBD.parquet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeriveRootName(c.path), c.want);
  }
}

}  // namespace
}  // namespace rowhaul::app
