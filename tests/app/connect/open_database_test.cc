#include "app/connect/open_database.h"

#include <gtest/gtest.h>

#include "tests/sql/fake_driver.h"

namespace rowhaul::app {
namespace {

sql::ConnectionDescriptor Descriptor(std::string user, std::string database) {
  sql::ConnectionDescriptor descriptor;
  descriptor.user = std::move(user);
  descriptor.database = std::move(database);
  return descriptor;
}

TEST(OpenDatabaseTest, SetupStatementsRunOnThePooledConnectionWhateverTheirOutcome) {
  auto server = testing::RegisterFakeDriver("setup");
  server->setup_statements = {"SET schema \"MAIN\"", "SET other"};
  testing::FakeResult refused;
  refused.error = Status::Error("schema does not exist");
  server->query_outcomes.push_back(std::move(refused));

  auto db = OpenDatabase("setup", Descriptor("SYSDBA", "MAIN"));
  ASSERT_TRUE(db.ok()) << db.status().message();
  EXPECT_EQ(server->dsns, std::vector<std::string>{"fake://SYSDBA:@:/MAIN"});
  ASSERT_TRUE((*db)->Query("SELECT 1").ok());
  // A statement that returns a result does not keep its connection either.
  EXPECT_EQ(server->log, (std::vector<std::string>{"1: ping", "1: SET schema \"MAIN\"",
                                                   "1: SET other", "1: SELECT 1"}));
  EXPECT_EQ(server->connections_made, 1);
}

TEST(OpenDatabaseTest, WithoutSetupStatementsOnlyThePingIsSent) {
  auto server = testing::RegisterFakeDriver("plain");
  auto db = OpenDatabase("plain", Descriptor("u", "d"));
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(server->log, std::vector<std::string>{"1: ping"});

  server->connect_outcomes.push_back(
      Status::Error("dial tcp 127.0.0.1:1: connect: connection refused"));
  auto refused = OpenDatabase("plain", Descriptor("u", ""));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(),
            "dial tcp 127.0.0.1:1: connect: connection refused");

  EXPECT_EQ(OpenDatabase("Mysql", Descriptor("u", "")).status().message(),
            "sql: unknown driver \"Mysql\" (forgotten import?)");
}

TEST(OpenDatabaseTest, OpenOptionsReachTheBackend) {
  auto server = testing::RegisterFakeDriver("options");
  sql::TlsSettings tls;
  tls.mode = sql::TlsMode::kVerifyCa;
  tls.ca = "/ca.pem";
  sql::OpenOptions options;
  options.timeout = std::chrono::seconds(30);
  options.settings["DM_HOME"] = "/opt/dm";
  options.tls = tls;
  options.socket = "/run/db.sock";
  auto db = OpenDatabase("options", Descriptor("u", ""), options);
  ASSERT_TRUE(db.ok()) << db.status().message();
  ASSERT_EQ(server->open_options.size(), 1u);
  const sql::OpenOptions& seen = server->open_options[0];
  EXPECT_EQ(seen.timeout, std::chrono::seconds(30));
  EXPECT_EQ(seen.settings.at("DM_HOME"), "/opt/dm");
  ASSERT_TRUE(seen.tls.has_value());
  EXPECT_EQ(seen.tls->mode, sql::TlsMode::kVerifyCa);
  EXPECT_EQ(seen.tls->ca, "/ca.pem");
  EXPECT_EQ(seen.socket, "/run/db.sock");
}

}  // namespace
}  // namespace rowhaul::app
