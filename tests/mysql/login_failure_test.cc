// Login failures that only a scripted server can show: greetings, method
// switches and error replies, each checked against the backend's error text.
#include <gtest/gtest.h>

#include "backends/mysql/mysql_driver.h"
#include "sql/driver_registry.h"
#include "tests/mysql/fake_mysql_server.h"

namespace rowhaul::mysql {
namespace {

using testing::FakeMysqlServer;

Status ConnectTo(const FakeMysqlServer& server, const std::string& user_part) {
  // A function's static is initialized once, so the driver is registered a single time however
  // many cases and tests call this. The comma expression gives the void call a value to store.
  static const bool registered = (RegisterMysqlDriver(), true);
  (void)registered;
  const std::string dsn =
      user_part + "@tcp(127.0.0.1:" + std::to_string(server.port()) + ")/?charset=utf8";
  Result<std::unique_ptr<sql::Connector>> connector =
      sql::LookupDriver("mysql")->OpenConnector(dsn, sql::OpenOptions{});
  if (!connector.ok()) return connector.status();
  Result<std::unique_ptr<sql::DriverConn>> conn = (*connector)->Connect();
  return conn.ok() ? Status::Ok() : conn.status();
}

// Each case runs one login against its own server and checks two things: the exact error text, and
// how many packets the client sent. The count is what shows that a refused method got no answer,
// which the text alone could not.
TEST(LoginFailureTest, ErrorTexts) {
  using Step = FakeMysqlServer::Step;
  // Names mysql_native_password by default, a method the client accepts, so the cases built on it
  // get past the greeting and send a login packet before the scripted reply arrives.
  const std::string greeting =
      FakeMysqlServer::Greeting(10, FakeMysqlServer::kModernCapabilities);
  // Used both in the scripted reply and in the expected text, so the two cannot drift apart.
  const std::string host_refused =
      "Host '127.0.0.1' is not allowed to connect to this MariaDB server";
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::string want;
    size_t client_packets;  // what the client sent; nothing after a refused switch
  };
  // Where a method is refused, the script still ends with a Receive. It is there to catch an
  // answer the client should not give: after a refused switch that would make the count 2 instead
  // of 1, and after a refused greeting 1 instead of 0. When the client hangs up instead, the read
  // fails and the conversation ends.
  const Case cases[] = {
      {"switch to clear text",
       {FakeMysqlServer::Send(greeting), FakeMysqlServer::Receive(),
        FakeMysqlServer::Send(FakeMysqlServer::AuthSwitch("mysql_clear_password", "")),
        FakeMysqlServer::Receive()},
       "this user requires clear text authentication. If you still want to use it, "
       "please add 'allowCleartextPasswords=1' to your DSN",
       1},
      {"switch to an unknown method",
       {FakeMysqlServer::Send(greeting), FakeMysqlServer::Receive(),
        FakeMysqlServer::Send(FakeMysqlServer::AuthSwitch("no_such_method", "x")),
        FakeMysqlServer::Receive()},
       "this authentication plugin is not supported",
       1},
      // A greeting that names a refused method: nothing is sent at all.
      {"greeting names clear text",
       {FakeMysqlServer::Send(FakeMysqlServer::Greeting(
            10, FakeMysqlServer::kModernCapabilities, "mysql_clear_password")),
        FakeMysqlServer::Receive()},
       "this user requires clear text authentication. If you still want to use it, "
       "please add 'allowCleartextPasswords=1' to your DSN",
       0},
      {"greeting names old password",
       {FakeMysqlServer::Send(FakeMysqlServer::Greeting(
            10, FakeMysqlServer::kModernCapabilities, "mysql_old_password")),
        FakeMysqlServer::Receive()},
       "this user requires old password authentication. If you still want to use it, "
       "please add 'allowOldPasswords=1' to your DSN",
       0},
      {"protocol version 9",
       {FakeMysqlServer::Send(
           FakeMysqlServer::Greeting(9, FakeMysqlServer::kModernCapabilities))},
       "unsupported protocol version 9. Version 10 or higher is required",
       0},
      {"no 4.1 protocol",
       {FakeMysqlServer::Send(FakeMysqlServer::Greeting(
            10, FakeMysqlServer::kModernCapabilities & ~FakeMysqlServer::kProtocol41)),
        FakeMysqlServer::Receive()},
       "MySQL server does not support required protocol 41+",
       1},
      {"error reply without SQLSTATE instead of the greeting",
       {FakeMysqlServer::Send(FakeMysqlServer::ErrorReply(1130, "", host_refused))},
       "Error 1130: " + host_refused,
       0},
      {"error reply with SQLSTATE",
       {FakeMysqlServer::Send(greeting), FakeMysqlServer::Receive(),
        FakeMysqlServer::Send(
            FakeMysqlServer::ErrorReply(1045, "28000", "Access denied"))},
       "Error 1045 (28000): Access denied",
       1},
      {"error reply whose SQLSTATE is HY000",
       {FakeMysqlServer::Send(greeting), FakeMysqlServer::Receive(),
        FakeMysqlServer::Send(
            FakeMysqlServer::ErrorReply(1105, "HY000", "Unknown error"))},
       "Error 1105 (HY000): Unknown error",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case starts with an empty received(), so the count covers this login only.
    FakeMysqlServer server(c.script);
    EXPECT_EQ(ConnectTo(server, "u:p").message(), c.want);
    EXPECT_EQ(server.received().size(), c.client_packets);
  }
}

TEST(LoginFailureTest, AbsentUserIsRefusedBeforeDialing) {
  // Connector/C would send the operating-system account's name instead.
  FakeMysqlServer server({FakeMysqlServer::Send(FakeMysqlServer::Greeting(
                              10, FakeMysqlServer::kModernCapabilities)),
                          FakeMysqlServer::Receive(),
                          FakeMysqlServer::Send(FakeMysqlServer::ErrorReply(
                              1045, "28000", "Access denied"))});
  // The user part ":p" has a password but no name. Had the client dialed, the script would have
  // led it to "Access denied", so this text can only come from a check made on the client's side.
  EXPECT_EQ(
      ConnectTo(server, ":p").message(),
      "empty user name: the MySQL client library would log in as the operating-system "
      "user instead; name the user in the connection descriptor");
  // No login packet arrived, so no substitute name was sent either.
  EXPECT_TRUE(server.received().empty());
}

TEST(LoginFailureTest, OldPasswordSwitchSendsNothing) {
  // Connector/C names the greeting's method, not the switch's, when it
  // refuses; so this switch reads as an unsupported one. What matters is
  // that no answer computed from the password follows the switch.
  FakeMysqlServer server({FakeMysqlServer::Send(FakeMysqlServer::Greeting(
                              10, FakeMysqlServer::kModernCapabilities)),
                          FakeMysqlServer::Receive(),
                          FakeMysqlServer::Send(FakeMysqlServer::AuthSwitch(
                              "mysql_old_password", std::string("12345678\0", 9))),
                          FakeMysqlServer::Receive()});
  // The switch data is built with an explicit length of 9 to keep its closing zero byte, which a
  // plain string literal would lose.
  EXPECT_EQ(ConnectTo(server, "u:p").message(),
            "this authentication plugin is not supported");
  // The one packet is the login that answers the greeting. The script's last Receive would have
  // recorded a reply to the switch as a second.
  EXPECT_EQ(server.received().size(), 1u);
}

}  // namespace
}  // namespace rowhaul::mysql
