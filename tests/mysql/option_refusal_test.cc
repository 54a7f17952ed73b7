// Fail closed: when Connector/C does not take an option that keeps the
// connection safe (the allowed login methods, the TLS gate, the TLS files
// and modes, the server's key file), the connection is not made, and the
// message names the option. The client library is made to refuse one
// option at a time by this program's own mysql_options and mysql_optionsv,
// which the backend's calls reach before the library's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdarg>
#include <fstream>
#include <optional>

#include "backends/mysql/mysql_driver.h"
#include "sql/driver_registry.h"
#include "tests/support/temp_dir.h"

namespace {

// The option the library is to refuse; none when empty.
std::optional<mysql_option> refused_option;

}  // namespace

extern "C" int mysql_optionsv(MYSQL* mysql, enum mysql_option option, ...) {
  using Real = int (*)(MYSQL*, enum mysql_option, ...);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mysql_optionsv"));
  if (refused_option == option) return 1;
  va_list args;
  // The signature is the library's own. Its enum has int's size and type of
  // promotion, so va_start is sound here, though clang cannot know that.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
  va_start(args, option);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  const void* value = va_arg(args, const void*);
  va_end(args);
  return real(mysql, option, value);
}

extern "C" int mysql_options(MYSQL* mysql, enum mysql_option option, const void* value) {
  using Real = int (*)(MYSQL*, enum mysql_option, const void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mysql_options"));
  if (refused_option == option) return 1;
  return real(mysql, option, value);
}

namespace rowhaul::mysql {
namespace {

TEST(OptionRefusalTest, AProtectionTheLibraryDidNotTakeStopsTheConnection) {
  RegisterMysqlDriver();
  const testing::TempDir dir;
  const std::string pem = dir.File("any.pem");
  std::ofstream(pem) << "-----BEGIN CERTIFICATE-----\n";
  struct Case {
    mysql_option option;
    const char* name;
    std::optional<sql::TlsMode> mode;
  };
  const Case cases[] = {
      {MARIADB_OPT_RESTRICTED_AUTH, "MARIADB_OPT_RESTRICTED_AUTH", std::nullopt},
      {MYSQL_ENABLE_CLEARTEXT_PLUGIN, "MYSQL_ENABLE_CLEARTEXT_PLUGIN", std::nullopt},
      {MYSQL_OPT_PROTOCOL, "MYSQL_OPT_PROTOCOL", std::nullopt},
      {MYSQL_SERVER_PUBLIC_KEY, "MYSQL_SERVER_PUBLIC_KEY", std::nullopt},
      {MARIADB_OPT_RESTRICTED_AUTH, "MARIADB_OPT_RESTRICTED_AUTH",
       sql::TlsMode::kRequired},
      {MYSQL_OPT_SSL_ENFORCE, "MYSQL_OPT_SSL_ENFORCE", sql::TlsMode::kRequired},
      {MYSQL_DEFAULT_AUTH, "MYSQL_DEFAULT_AUTH", sql::TlsMode::kPreferred},
      {MYSQL_OPT_SSL_CERT, "MYSQL_OPT_SSL_CERT", sql::TlsMode::kRequired},
      {MYSQL_OPT_SSL_KEY, "MYSQL_OPT_SSL_KEY", sql::TlsMode::kRequired},
      {MYSQL_OPT_SSL_CIPHER, "MYSQL_OPT_SSL_CIPHER", sql::TlsMode::kRequired},
      {MARIADB_OPT_TLS_VERSION, "MARIADB_OPT_TLS_VERSION", sql::TlsMode::kRequired},
      {MYSQL_OPT_SSL_CA, "MYSQL_OPT_SSL_CA", sql::TlsMode::kVerifyCa},
      {MYSQL_OPT_SSL_CAPATH, "MYSQL_OPT_SSL_CAPATH", sql::TlsMode::kVerifyCa},
      {MYSQL_OPT_SSL_CRL, "MYSQL_OPT_SSL_CRL", sql::TlsMode::kVerifyCa},
      {MYSQL_OPT_SSL_VERIFY_SERVER_CERT, "MYSQL_OPT_SSL_VERIFY_SERVER_CERT",
       sql::TlsMode::kVerifyIdentity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.mode ? " with TLS" : ""));
    sql::OpenOptions options;
    options.server_public_key_path = pem;
    if (c.mode) {
      options.tls = sql::TlsSettings{};
      options.tls->mode = *c.mode;
      options.tls->ca = pem;
      options.tls->ca_path = dir.path();
      options.tls->crl = pem;
      options.tls->cert = pem;
      options.tls->key = pem;
      options.tls->cipher = "TLS_AES_128_GCM_SHA256";
      options.tls->versions = "TLSv1.3";
    }
    // Port 1 refuses: a connection that went ahead would say so instead.
    Result<std::unique_ptr<sql::Connector>> connector =
        sql::LookupDriver("mysql")->OpenConnector("u:p@tcp(127.0.0.1:1)/", options);
    ASSERT_TRUE(connector.ok()) << connector.status().message();
    refused_option = c.option;
    Result<std::unique_ptr<sql::DriverConn>> conn = (*connector)->Connect();
    refused_option.reset();
    ASSERT_FALSE(conn.ok());
    EXPECT_NE(
        conn.status().message().find(std::string("did not take the option ") + c.name),
        std::string::npos)
        << conn.status().message();
  }
}

}  // namespace
}  // namespace rowhaul::mysql
