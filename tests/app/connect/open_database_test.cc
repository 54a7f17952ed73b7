#include "app/connect/open_database.h"

#include <gtest/gtest.h>

#include "tests/sql/fake_driver.h"

namespace rowhaul::app {
namespace {

TEST(OpenDatabaseTest, DmSelectsTheSchemaOnThePooledConnection) {
  auto server = testing::RegisterFakeDriver("dm");
  testing::FakeResult refused;
  refused.error = Status::Error("schema does not exist");
  server->query_outcomes.push_back(std::move(refused));

  auto db = OpenDatabase("dm", "host=h port=5236 user=SYSDBA password=pw database=MA\"IN");
  ASSERT_TRUE(db.ok()) << db.status().message();
  EXPECT_EQ(server->dsns, std::vector<std::string>{"dm://SYSDBA:pw@h:5236/MA\"IN?charset=utf8"});
  ASSERT_TRUE((*db)->Query("SELECT 1").ok());
  EXPECT_EQ(server->log, (std::vector<std::string>{"1: ping", "1: SET schema \"MA\"\"IN\"",
                                                   "1: SELECT 1"}));
  EXPECT_EQ(server->connections_made, 1);

  // A schema statement that returns a result does not keep its connection.
  auto again = OpenDatabase("dm", "database=MAIN");
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE((*again)->Query("SELECT 2").ok());
  EXPECT_EQ(server->log.back(), "2: SELECT 2");
  EXPECT_EQ(server->connections_made, 2);
}

TEST(OpenDatabaseTest, OtherDriversSendNothingButThePing) {
  auto server = testing::RegisterFakeDriver("mysql");
  auto db = OpenDatabase("mysql", "user=u database=d");
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(server->dsns, std::vector<std::string>{"u:@tcp(:)/d?charset=utf8"});
  EXPECT_EQ(server->log, std::vector<std::string>{"1: ping"});

  server->connect_outcomes.push_back(
      Status::Error("dial tcp 127.0.0.1:1: connect: connection refused"));
  auto refused = OpenDatabase("mysql", "host=127.0.0.1 port=1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(), "dial tcp 127.0.0.1:1: connect: connection refused");

  EXPECT_EQ(OpenDatabase("Mysql", "").status().message(),
            "sql: unknown driver \"Mysql\" (forgotten import?)");
}

TEST(OpenDatabaseTest, TimeoutAndDmHomeReachTheBackend) {
  auto server = testing::RegisterFakeDriver("dm");
  auto db = OpenDatabase(
      "dm", "user=u",
      {.password = {}, .connection = {.timeout = std::chrono::seconds(30), .dm_home = "/opt/dm"}});
  ASSERT_TRUE(db.ok()) << db.status().message();
  ASSERT_EQ(server->open_options.size(), 1u);
  EXPECT_EQ(server->open_options[0].timeout, std::chrono::seconds(30));
  EXPECT_EQ(server->open_options[0].dm_home, "/opt/dm");
}

TEST(SchemaStatementTest, QuotesAreDoubled) {
  EXPECT_EQ(SchemaStatement("MAIN"), "SET schema \"MAIN\"");
  EXPECT_EQ(SchemaStatement(""), "SET schema \"\"");
  EXPECT_EQ(SchemaStatement("a\"; DROP TABLE t; --"),
            "SET schema \"a\"\"; DROP TABLE t; --\"");
}

}  // namespace
}  // namespace rowhaul::app
