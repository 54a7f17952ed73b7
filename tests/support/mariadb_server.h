// The private MariaDB server that server-backed tests run against. The ctest
// fixture "mariadb" starts one per test run (scripts/mariadb.sh) and stops it
// afterwards; tests find it through the port file in its directory.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct st_mysql;

namespace rowhaul::testing {

// The fixture's server directory and port; the port is 0 when no fixture
// server is running.
std::string MariadbDir();
int MariadbPort();

// The same for the fixture "mariadb_tls": a server that offers TLS, with the
// test certificates of scripts/tls_certs.sh in MariadbTlsDir() + "/tls".
std::string MariadbTlsDir();
int MariadbTlsPort();

// The `db` option text for the fixture server: host, port, user, password
// and database, each left out when empty.
std::string MariadbDescriptor(const std::string& user,
                              const std::string& password,
                              const std::string& database);

// A connection string as the tool builds it for driver mysql.
std::string MariadbDsn(int port, const std::string& user,
                       const std::string& password,
                       const std::string& database);

// A plain client connection for setting up users, tables and expected
// values. Failures are reported as gtest failures.
class MariadbClient {
 public:
  // Connects as root to the fixture server (or `port`), in utf8mb4.
  explicit MariadbClient(int port = MariadbPort());
  ~MariadbClient();
  MariadbClient(const MariadbClient&) = delete;
  MariadbClient& operator=(const MariadbClient&) = delete;

  bool connected() const { return mysql_ != nullptr; }

  // Runs each statement; true when all succeeded.
  bool Exec(const std::vector<std::string>& statements);

  // The rows of one query, NULL as "<null>".
  std::vector<std::vector<std::string>> Query(const std::string& query);

 private:
  st_mysql* mysql_ = nullptr;
};

// A server of its own for a test that has to kill it; stopped (by pid) when
// destroyed.
class PrivateMariadb {
 public:
  explicit PrivateMariadb(std::string dir);
  ~PrivateMariadb();
  PrivateMariadb(const PrivateMariadb&) = delete;
  PrivateMariadb& operator=(const PrivateMariadb&) = delete;

  bool started() const { return port_ != 0; }
  int port() const { return port_; }
  // The server's pid, for killing it outright.
  int pid() const;

 private:
  std::string dir_;
  int port_ = 0;
};

}  // namespace rowhaul::testing
