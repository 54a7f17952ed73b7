// From the --db descriptor to each driver's connection string and the DM
// schema, through the drivers themselves: the strings are what they
// always were for the same descriptor, and an exact password (from a file
// or the environment) reaches the DM driver whole.
#include <gtest/gtest.h>

#include "app/connect/connection_plan.h"
#include "app/connect/descriptor.h"
#include "backends/dm/dm_connect_options.h"
#include "backends/dm/dm_connection_string.h"
#include "backends/dm/dm_driver.h"
#include "backends/dm/dm_url.h"
#include "backends/mysql/mysql_driver.h"
#include "sql/driver_registry.h"

namespace rowhaul::app {
namespace {

std::shared_ptr<sql::Driver> Driver(const std::string& name) {
  static const bool registered =
      (mysql::RegisterMysqlDriver(), dm::RegisterDmDriver(), true);
  (void)registered;
  return sql::LookupDriver(name);
}

sql::ConnectionDescriptor Described(std::string_view text) {
  Result<ConnectionPlan> plan = PlanConnection({text, {}, {}, {}});
  EXPECT_TRUE(plan.ok()) << plan.status().message();
  return plan.ok() ? plan->descriptor : sql::ConnectionDescriptor{};
}

TEST(ConnectionStringTest, DescriptorToConnectionString) {
  struct Case {
    const char* driver;
    const char* descriptor;
    const char* want;
  };
  const Case cases[] = {
      {"mysql", "host=127.0.0.1 user=root port=3306 database=sales",
       "root:@tcp(127.0.0.1:3306)/sales?charset=utf8"},
      {"mysql", "host=10.0.0.5 port=3306 user=report database=sales",
       "report:@tcp(10.0.0.5:3306)/sales?charset=utf8"},
      {"mysql", "user=u password=p database=d", "u:p@tcp(:)/d?charset=utf8"},
      {"mysql", "password=a=b=c user=u", "u:a@tcp(:)/?charset=utf8"},
      {"mysql", "USER=u user=v user=w", "w:@tcp(:)/?charset=utf8"},
      {"mysql", "charset=latin1 user=u", "u:@tcp(:)/?charset=utf8"},
      {"mysql", "user=u  host=h  bare password= ", "u:@tcp(h:)/?charset=utf8"},
      {"mysql", "user=a@b:c/d password=p@ss:w/rd",
       "a@b:c/d:p@ss:w/rd@tcp(:)/?charset=utf8"},
      {"mysql", "", ":@tcp(:)/?charset=utf8"},
      // IPv6: a bare address as the mariadb client takes it, or bracketed.
      {"mysql", "host=::1 port=7 user=u", "u:@tcp([::1]:7)/?charset=utf8"},
      {"mysql", "host=[::1] port=7 user=u", "u:@tcp([::1]:7)/?charset=utf8"},
      {"mysql", "host=fe80::1:2 user=u", "u:@tcp([fe80::1:2]:)/?charset=utf8"},
      {"dm", "host=::1 port=7 user=u", "dm://u:@[::1]:7/?charset=utf8"},
      {"dm", "host=h port=5236 user=SYSDBA password=pw database=MAIN",
       "dm://SYSDBA:pw@h:5236/MAIN?charset=utf8"},
      // A descriptor's password keeps the URL meaning of what it holds.
      {"dm", "host=h port=1 user=u password=p%41ss", "dm://u:p%41ss@h:1/?charset=utf8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " " + c.descriptor);
    EXPECT_EQ(Driver(c.driver)->ConnectionString(Described(c.descriptor)), c.want);
  }
}

TEST(ConnectionStringTest, ExactPasswordsReachTheDmDriverWhole) {
  const std::string passwords[] = {
      "s3cret", "a/b",   "50%",   "two words", "p@ss:w/rd",
      "%41",    "q?x#y", "[::1]", "tab\there", "\xc3\xa9t\xc3\xa9"};
  for (const std::string& password : passwords) {
    SCOPED_TRACE(password);
    sql::ConnectionDescriptor descriptor =
        Described("host=h port=5236 user=u database=S");
    descriptor.password = password;
    descriptor.password_text = sql::ConnectionDescriptor::PasswordText::kExact;
    const std::string url = Driver("dm")->ConnectionString(descriptor);
    Result<dm::DmUrl> parsed = dm::ParseDmUrl(url);
    ASSERT_TRUE(parsed.ok()) << parsed.status().message();
    EXPECT_EQ(parsed->password, password);
    EXPECT_EQ(parsed->user, "u");
    EXPECT_EQ(parsed->address, "h:5236");
    // The MySQL string carries every password as it is.
    EXPECT_EQ(Driver("mysql")->ConnectionString(descriptor),
              "u:" + password + "@tcp(h:5236)/S?charset=utf8");
  }
  // An ordinary password stays as it always was.
  sql::ConnectionDescriptor plain = Described("host=h port=1 user=u");
  plain.password = "Secret_1.x~";
  plain.password_text = sql::ConnectionDescriptor::PasswordText::kExact;
  EXPECT_EQ(Driver("dm")->ConnectionString(plain),
            "dm://u:Secret_1.x~@h:1/?charset=utf8");
}

// The descriptor's database travels in the DM connection string's path and
// comes back exactly, whatever it holds, for the connector to select it on
// every connection with its quotes doubled; no database selects nothing.
TEST(ConnectionStringTest, DmSelectsTheSchemaWithQuotesDoubled) {
  const struct {
    const char* database;
    const char* statement;
  } cases[] = {
      {"MAIN", "SET schema \"MAIN\""},
      {"", ""},
      {"a\"; DROP TABLE t; --", "SET schema \"a\"\"; DROP TABLE t; --\""},
      {"a%41?b#c/d", "SET schema \"a%41?b#c/d\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.database);
    sql::ConnectionDescriptor descriptor = Described("host=h port=1 user=u");
    descriptor.database = c.database;
    dm::ConfigTables tables;
    Result<dm::ConnectOptions> options = dm::ReadConnectOptions(
        Driver("dm")->ConnectionString(descriptor), tables, "/nonexistent", 0);
    ASSERT_TRUE(options.ok()) << options.status().message();
    EXPECT_EQ(options->database, c.database);
    if (*c.statement != '\0') {
      EXPECT_EQ(dm::SchemaStatement(options->database), c.statement);
    }
  }
}

TEST(DescriptorTest, KeysAreAbsentUnlessWritten) {
  const DescriptorKeys keys =
      ParseConnectionDescriptor("user=u password= host=h bare x=1");
  EXPECT_EQ(keys.user, "u");
  EXPECT_EQ(keys.password, "");  // given, and empty
  EXPECT_EQ(keys.host, "h");
  EXPECT_FALSE(keys.port.has_value());
  EXPECT_FALSE(keys.database.has_value());
}

}  // namespace
}  // namespace rowhaul::app
