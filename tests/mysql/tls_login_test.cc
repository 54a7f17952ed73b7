// Logins over TLS against a scripted server, for what MariaDB cannot show:
// the sha256 methods of MySQL send the password itself over the secured
// channel (no RSA key is asked for), and a mode that requires TLS sends
// nothing at all to a server whose greeting offers none.
#include <gtest/gtest.h>

#include "backends/mysql/mysql_driver.h"
#include "sql/driver_registry.h"
#include "tests/mysql/fake_mysql_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::mysql {
namespace {

using testing::FakeMysqlServer;

constexpr uint32_t kTlsCapabilities =
    FakeMysqlServer::kModernCapabilities | FakeMysqlServer::kSsl;
const std::string kPassword = "s3cr/t p@ss";

class TlsLoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    const testing::ProcessResult made =
        testing::RunProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                             "-days", "2", "-subj", "/CN=localhost", "-keyout",
                             dir_->File("key.pem"), "-out", dir_->File("cert.pem")});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const testing::ProcessResult public_key =
        testing::RunProcess({"openssl", "rsa", "-in", dir_->File("key.pem"), "-pubout",
                             "-out", dir_->File("public.pem")});
    ASSERT_EQ(public_key.exit_status, 0) << public_key.err;
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::string CertFile() { return dir_->File("cert.pem"); }
  static std::string KeyFile() { return dir_->File("key.pem"); }

  // Logs in as "u" with kPassword in `mode`.
  static Status Login(const FakeMysqlServer& server, sql::TlsMode mode,
                      sql::OpenOptions options = {}) {
    static const bool registered = (RegisterMysqlDriver(), true);
    (void)registered;
    options.tls = sql::TlsSettings{};
    options.tls->mode = mode;
    const std::string dsn = "u:" + kPassword +
                            "@tcp(127.0.0.1:" + std::to_string(server.port()) +
                            ")/?charset=utf8";
    Result<std::unique_ptr<sql::Connector>> connector =
        sql::LookupDriver("mysql")->OpenConnector(dsn, options);
    if (!connector.ok()) return connector.status();
    Result<std::unique_ptr<sql::DriverConn>> conn = (*connector)->Connect();
    return conn.ok() ? Status::Ok() : conn.status();
  }

  static testing::TempDir* dir_;
};

testing::TempDir* TlsLoginTest::dir_ = nullptr;

TEST_F(TlsLoginTest, Sha256MethodsSendThePasswordOverTheSecuredChannel) {
  const std::string nonce = "0123456789abcdefghij";
  struct Case {
    const char* method;
    // The server's answers to the method's first packet, before the OK.
    std::vector<std::string> middle;
  };
  const Case cases[] = {
      // caching_sha2_password: "perform full authentication" after the
      // scrambled hash, and the client answers with the password.
      {"caching_sha2_password", {std::string("\x01\x04", 2)}},
      // sha256_password: the password is the method's first packet.
      {"sha256_password", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    std::vector<FakeMysqlServer::Step> script = {
        FakeMysqlServer::Send(FakeMysqlServer::Greeting(10, kTlsCapabilities, c.method)),
        FakeMysqlServer::Receive(),  // the TLS request
        FakeMysqlServer::StartTls(),
        FakeMysqlServer::Receive(),  // the login request
        FakeMysqlServer::Send(FakeMysqlServer::AuthSwitch(c.method, nonce + '\0')),
        FakeMysqlServer::Receive(),  // the method's first packet
    };
    for (const std::string& answer : c.middle) {
      script.push_back(FakeMysqlServer::Send(answer));
      script.push_back(FakeMysqlServer::Receive());
    }
    script.push_back(FakeMysqlServer::Send(FakeMysqlServer::OkReply()));
    script.push_back(FakeMysqlServer::Receive());  // SET NAMES
    script.push_back(FakeMysqlServer::Send(FakeMysqlServer::OkReply()));
    FakeMysqlServer server(script, CertFile(), KeyFile());

    const Status login = Login(server, sql::TlsMode::kRequired);
    ASSERT_TRUE(login.ok()) << login.message();
    const std::vector<std::string> received = server.received();
    ASSERT_EQ(received.size(), 4 + c.middle.size());
    EXPECT_EQ(received[0].size(), 32u);  // the TLS request: no user, no secret
    EXPECT_EQ(received[0].find('u'), std::string::npos);
    // The login request names the gate, which answers nothing.
    EXPECT_NE(received[1].find("rowhaul_tls_gate"), std::string::npos);
    EXPECT_EQ(received[received.size() - 2], kPassword + '\0');
    for (const std::string& packet : received) {
      EXPECT_NE(packet, std::string(1, '\x02'));  // never a request for the RSA key
    }
    EXPECT_EQ(received.back(), "\x03SET NAMES utf8mb4");
  }
}

TEST_F(TlsLoginTest, ModesThatRequireTlsSendNothingToAServerWithoutIt) {
  for (const sql::TlsMode mode : {sql::TlsMode::kRequired, sql::TlsMode::kPreferred}) {
    SCOPED_TRACE(std::string(sql::TlsModeName(mode)));
    FakeMysqlServer server(
        {FakeMysqlServer::Send(FakeMysqlServer::Greeting(
             10, FakeMysqlServer::kModernCapabilities, "caching_sha2_password")),
         FakeMysqlServer::Receive(),
         FakeMysqlServer::Send(
             FakeMysqlServer::ErrorReply(1045, "28000", "Access denied"))});
    const Status login = Login(server, mode);
    ASSERT_FALSE(login.ok());
    if (mode == sql::TlsMode::kRequired) {
      EXPECT_EQ(
          login.message(),
          "tls: the server at 127.0.0.1:" + std::to_string(server.port()) +
              " does not offer TLS, and the TLS mode REQUIRED never falls back to a "
              "plain connection");
      EXPECT_TRUE(server.received().empty());
    } else {
      // PREFERRED goes on in plain text: its login request arrives.
      EXPECT_EQ(login.message(), "Error 1045 (28000): Access denied");
      ASSERT_EQ(server.received().size(), 1u);
    }
  }
}

// Without TLS the sha256 methods encrypt the password with the server's
// RSA key; asked of the server over the plain connection, a man in the
// middle could answer with his own key. The key is asked for only when
// that is allowed.
TEST_F(TlsLoginTest, TheServersKeyIsAskedForOverPlainTextOnlyWhenAllowed) {
  const std::string nonce = "0123456789abcdefghij";
  struct Case {
    const char* name;
    sql::TlsMode mode;
    bool request_allowed;
    bool key_file;
    bool asks_for_key;
  };
  const Case cases[] = {
      {"PREFERRED, not allowed", sql::TlsMode::kPreferred, false, false, false},
      {"DISABLED, not allowed", sql::TlsMode::kDisabled, false, false, false},
      {"DISABLED, allowed", sql::TlsMode::kDisabled, true, false, true},
      {"PREFERRED, allowed", sql::TlsMode::kPreferred, true, false, true},
      {"PREFERRED, the key from a file", sql::TlsMode::kPreferred, false, true, false},
      {"DISABLED, the key from a file", sql::TlsMode::kDisabled, false, true, false},
  };
  for (const Case& c : cases) {
    for (const char* method : {"caching_sha2_password", "sha256_password"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + method);
      const bool caching = std::string_view(method) == "caching_sha2_password";
      std::vector<FakeMysqlServer::Step> script = {
          FakeMysqlServer::Send(
              FakeMysqlServer::Greeting(10, FakeMysqlServer::kModernCapabilities)),
          FakeMysqlServer::Receive(),  // the login request
          FakeMysqlServer::Send(FakeMysqlServer::AuthSwitch(method, nonce + '\0')),
          FakeMysqlServer::Receive(),  // the method's first packet
      };
      if (caching) {
        script.push_back(FakeMysqlServer::Send(std::string("\x01\x04", 2)));
        script.push_back(FakeMysqlServer::Receive());
      }
      script.push_back(FakeMysqlServer::Send(
          FakeMysqlServer::ErrorReply(1045, "28000", "Access denied")));
      FakeMysqlServer server(script);
      sql::OpenOptions options;
      options.request_server_public_key = c.request_allowed;
      if (c.key_file) options.server_public_key_path = dir_->File("public.pem");
      const Status login = Login(server, c.mode, options);
      ASSERT_FALSE(login.ok());
      bool asked = false;
      for (const std::string& packet : server.received()) {
        asked =
            asked || packet == std::string(1, '\x02') || packet == std::string(1, '\x01');
        EXPECT_EQ(packet.find(kPassword), std::string::npos);
      }
      EXPECT_EQ(asked, c.asks_for_key) << login.message();
      if (c.key_file) {
        // The password went out encrypted with the file's key.
        ASSERT_FALSE(server.received().empty()) << login.message();
        EXPECT_EQ(server.received().back().size(), 256u) << login.message();
      } else if (!c.request_allowed) {
        EXPECT_NE(
            login.message().find("name the key's file with --server-public-key-path, "
                                 "allow asking with --get-server-public-key"),
            std::string::npos)
            << login.message();
      }
    }
  }
}

}  // namespace
}  // namespace rowhaul::mysql
