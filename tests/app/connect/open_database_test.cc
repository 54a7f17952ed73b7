#include "app/connect/open_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/sql/fake_driver.h"

namespace rowhaul::app {
namespace {

sql::ConnectionDescriptor Descriptor(std::string user, std::string database) {
  sql::ConnectionDescriptor descriptor;
  descriptor.user = std::move(user);
  descriptor.database = std::move(database);
  return descriptor;
}

// The client library opens these files itself: a FIFO with no writer would
// keep it waiting for good, a file where a directory belongs fails with
// "Permission denied", and a socket path too long for an address with
// "Can't create UNIX socket (0)". Each is refused, naming the path and
// what it is, before anything connects.
TEST(OpenDatabaseTest, ConnectionFilesAreCheckedBeforeConnecting) {
  const std::string dir = ::testing::TempDir() + "/open_database_files";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string fifo = dir + "/fifo.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = dir + "/ca.pem";
  std::ofstream(file) << "-----BEGIN CERTIFICATE-----\n";
  const std::string long_socket = dir + "/" + std::string(120, 's');
  struct Case {
    const char* name;
    void (*set)(sql::OpenOptions&, const std::string&);
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"ssl-ca FIFO", [](sql::OpenOptions& o, const std::string& p) { o.tls->ca = p; },
       fifo,
       "invalid value \"" + fifo +
           "\" for --ssl-ca: is a pipe (FIFO), not a regular file"},
      {"ssl-crl FIFO", [](sql::OpenOptions& o, const std::string& p) { o.tls->crl = p; },
       fifo,
       "invalid value \"" + fifo +
           "\" for --ssl-crl: is a pipe (FIFO), not a regular file"},
      {"ssl-cert FIFO",
       [](sql::OpenOptions& o, const std::string& p) { o.tls->cert = p; }, fifo,
       "invalid value \"" + fifo +
           "\" for --ssl-cert: is a pipe (FIFO), not a regular file"},
      {"ssl-key directory",
       [](sql::OpenOptions& o, const std::string& p) { o.tls->key = p; }, dir,
       "invalid value \"" + dir + "\" for --ssl-key: is a directory, not a regular file"},
      {"ssl-ca device", [](sql::OpenOptions& o, const std::string& p) { o.tls->ca = p; },
       "/dev/zero",
       "invalid value \"/dev/zero\" for --ssl-ca: is a character device, not a regular "
       "file"},
      {"ssl-capath file",
       [](sql::OpenOptions& o, const std::string& p) { o.tls->ca_path = p; }, file,
       "invalid value \"" + file +
           "\" for --ssl-capath: is a regular file, not a directory"},
      {"server key FIFO",
       [](sql::OpenOptions& o, const std::string& p) { o.server_public_key_path = p; },
       fifo,
       "invalid value \"" + fifo +
           "\" for --server-public-key-path: is a pipe (FIFO), not a regular file"},
      {"socket too long", [](sql::OpenOptions& o, const std::string& p) { o.socket = p; },
       long_socket,
       "invalid value \"" + long_socket + "\" for --socket: the path is " +
           std::to_string(long_socket.size()) +
           " bytes long, and a socket address holds at most 107"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = testing::RegisterFakeDriver("files");
    sql::OpenOptions options;
    options.tls = sql::TlsSettings{};
    options.tls->mode = sql::TlsMode::kVerifyCa;
    c.set(options, c.path);
    auto db = OpenDatabase("files", Descriptor("u", ""), options);
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.status().message().substr(0, c.message.size()), c.message)
        << db.status().message();
    EXPECT_TRUE(server->dsns.empty());
    EXPECT_TRUE(server->log.empty());
  }
  std::filesystem::remove_all(dir);
}

TEST(OpenDatabaseTest, OnlyThePingIsSent) {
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
  // A file that exists: the files are looked at before connecting.
  const std::string ca = ::testing::TempDir() + "/open_database_ca.pem";
  std::ofstream(ca) << "-----BEGIN CERTIFICATE-----\n";
  tls.ca = ca;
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
  EXPECT_EQ(seen.tls->ca, ca);
  EXPECT_EQ(seen.socket, "/run/db.sock");
}

}  // namespace
}  // namespace rowhaul::app
