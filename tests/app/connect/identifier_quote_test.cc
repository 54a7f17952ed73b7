// Column names from the command line quoted by each driver: a name can only
// ever name a column, and names the server cannot take are refused.
#include <gtest/gtest.h>

#include "backends/dm/dm_driver.h"
#include "backends/mysql/mysql_driver.h"
#include "sql/driver_registry.h"

namespace rowhaul::app {
namespace {

std::shared_ptr<sql::Driver> QuotingDriver(const std::string& name) {
  static const bool registered =
      (mysql::RegisterMysqlDriver(), dm::RegisterDmDriver(), true);
  (void)registered;
  return sql::LookupDriver(name);
}

TEST(IdentifierQuoteTest, EachDriverQuotesOrRefuses) {
  const std::string long_name(129, 'c');
  const struct {
    const char* driver;
    std::string name;
    const char* quoted;  // nullptr: refused with `error`
    const char* error;
  } cases[] = {
      {"mysql", "id", "`id`", nullptr},
      {"mysql", "we`ird", "`we``ird`", nullptr},
      {"mysql", "id`; DROP TABLE t; --", "`id``; DROP TABLE t; --`", nullptr},
      {"mysql", "\"x\" 'y'", "`\"x\" 'y'`", nullptr},
      {"mysql", "\xE4\xB8\xAD", "`\xE4\xB8\xAD`", nullptr},
      {"mysql", "", nullptr, "a column name cannot be empty"},
      {"mysql", "k ", nullptr, "a column name cannot end with a space"},
      {"mysql", "\xF0\x9F\x98\x80", nullptr,
       "the server takes no column name with characters beyond U+FFFF"},
      {"mysql", "\xFF", nullptr, "the column name is not UTF-8 text"},
      {"mysql", std::string("a\0b", 3), nullptr, "a column name cannot hold a NUL character"},
      {"dm", "ID", "\"ID\"", nullptr},
      {"dm", "x\"; DROP TABLE t; --", "\"x\"\"; DROP TABLE t; --\"", nullptr},
      {"dm", "k `", "\"k `\"", nullptr},
      {"dm", long_name, nullptr, "the column name is longer than 128 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " " + c.name);
    Result<std::string> quoted = QuotingDriver(c.driver)->QuoteIdentifier(c.name);
    if (c.quoted != nullptr) {
      ASSERT_TRUE(quoted.ok()) << quoted.status().message();
      EXPECT_EQ(*quoted, c.quoted);
    } else {
      ASSERT_FALSE(quoted.ok());
      EXPECT_EQ(quoted.status().message(), c.error);
    }
  }
}

TEST(IdentifierQuoteTest, OnlyMysqlOffersASnapshot) {
  const std::optional<sql::SnapshotStatements> mysql =
      QuotingDriver("mysql")->ConsistentSnapshot();
  ASSERT_TRUE(mysql.has_value());
  EXPECT_EQ(mysql->lock, "FLUSH TABLES WITH READ LOCK");
  EXPECT_EQ(mysql->begin.back(), "START TRANSACTION WITH CONSISTENT SNAPSHOT");
  EXPECT_EQ(mysql->unlock, "UNLOCK TABLES");
  EXPECT_FALSE(QuotingDriver("dm")->ConsistentSnapshot().has_value());
}

}  // namespace
}  // namespace rowhaul::app
