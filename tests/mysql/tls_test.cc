// TLS through the rowhaul binary against a private MariaDB that offers it
// (fixture "mariadb_tls", certificates of scripts/tls_certs.sh) and the
// plain fixture server: accounts that require TLS or a client certificate
// copy with the right options and are refused without them, and each way a
// handshake can fail says why. The server itself reports whether the copy's
// session ran over TLS (Ssl_version), read back from the file with DuckDB.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/support/duckdb_reader.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::testing {
namespace {

// Drives the rowhaul binary end to end and judges each run by its exit status, its standard error
// and the Parquet file it leaves. The accounts are made once as root; each copy run then asks the
// server for its own session's TLS version and writes that single value to a file, which is read
// back only for runs that succeeded. The tests share one TLS server, its accounts and its
// certificate files, so a test that swaps the served certificate must put it back before another
// connects. The last test runs outside the fixture and needs no server.
std::string Cert(const std::string& name) { return MariadbTlsDir() + "/tls/" + name; }

class MysqlTlsTest : public ::testing::Test {
 protected:
  // CREATE OR REPLACE resets password and TLS requirement, so accounts left by an earlier run do
  // no harm. The passwords must match the ones the tests pass in.
  static void SetUpTestSuite() {
    MariadbClient root(MariadbTlsPort());
    // The accounts differ in what the server demands of a login: nothing, a TLS session, or a TLS
    // session with a client certificate it accepts. The grants let them name tls_db as their
    // database when they log in.
    ASSERT_TRUE(root.Exec({
        "CREATE DATABASE IF NOT EXISTS tls_db",
        "CREATE OR REPLACE USER 'tls_any'@'%' IDENTIFIED BY 'pw-any'",
        "CREATE OR REPLACE USER 'tls_ssl'@'%' IDENTIFIED BY 'pw-ssl' REQUIRE SSL",
        "CREATE OR REPLACE USER 'tls_x509'@'%' IDENTIFIED BY 'pw-x509' REQUIRE X509",
        "GRANT SELECT ON tls_db.* TO 'tls_any'@'%'",
        "GRANT SELECT ON tls_db.* TO 'tls_ssl'@'%'",
        "GRANT SELECT ON tls_db.* TO 'tls_x509'@'%'",
    }));
  }

  // Copies the session's TLS version as the server sees it (empty: plain).
  ProcessResult CopyTlsVersion(int port, const std::string& user,
                               const std::string& password,
                               std::vector<std::string> options) {
    options.insert(
        options.end(),
        {"--driver=mysql",
         "--db=host=127.0.0.1 port=" + std::to_string(port) + " user=" + user +
             " password=" + password + " database=tls_db",
         "--copy=COPY (SELECT VARIABLE_VALUE AS v FROM "
         "information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'Ssl_version') "
         "TO '" +
             target() + "'"});
    // The cases of one test share this path. A file left by an earlier case would pass for the
    // output of this run, or break the checks that a refused run leaves none; removing a file that
    // does not exist is no error.
    std::filesystem::remove(target());
    return RunRowhaul(options);
  }

  std::string target() const { return dir_.File("tls.parquet"); }

  // The TLS version the copied file holds.
  std::string CopiedVersion() {
    // Rows come as arrays of columns, so rows[0][0] is the only value. A plain session still
    // yields one row, holding an empty string, which keeps "" (no TLS) apart from "<no row>"
    // (nothing copied).
    const nlohmann::json rows = ReadWithDuckDb(target())["rows"];
    return rows.size() == 1 ? rows[0][0].get<std::string>() : "<no row>";
  }

  // GoogleTest builds a new fixture object for each test, so tests do not see each other's files,
  // while the cases looped over inside one test do.
  TempDir dir_;
};

TEST_F(MysqlTlsTest, AccountsThatRequireTlsCopyWithTheRightOptions) {
  const int port = MariadbTlsPort();
  const std::string ca = "--ssl-ca=" + Cert("ca.pem");
  const std::vector<std::string> client_cert = {"--ssl-cert=" + Cert("client-cert.pem"),
                                                "--ssl-key=" + Cert("client-key.pem")};
  struct Case {
    const char* name;
    std::string user;
    std::vector<std::string> options;
    std::string version;  // the session's TLS version, "" for plain; "refused": no copy
  };
  // A CA without a mode stands for VERIFY_CA, so {ca} alone satisfies REQUIRE SSL, yet an explicit
  // DISABLED wins over the CA and the login is refused. One case writes "preferred" in lower case
  // to show that the mode's case does not matter.
  const Case cases[] = {
      {"default: plain text to a server that allows it", "tls_any", {}, ""},
      {"REQUIRE SSL without options", "tls_ssl", {}, "refused"},
      {"REQUIRE SSL, REQUIRED", "tls_ssl", {"--ssl-mode=REQUIRED"}, "TLSv1.3"},
      {"REQUIRE SSL, PREFERRED", "tls_ssl", {"--ssl-mode=preferred"}, "TLSv1.3"},
      {"REQUIRE SSL, a CA alone checks it", "tls_ssl", {ca}, "TLSv1.3"},
      {"REQUIRE SSL, VERIFY_IDENTITY",
       "tls_ssl",
       {ca, "--ssl-mode=VERIFY_IDENTITY"},
       "TLSv1.3"},
      {"REQUIRE SSL, DISABLED over a CA",
       "tls_ssl",
       {ca, "--ssl-mode=DISABLED"},
       "refused"},
      {"REQUIRE SSL, TLS 1.2 only",
       "tls_ssl",
       {"--ssl-mode=REQUIRED", "--tls-version=TLSv1.2"},
       "TLSv1.2"},
      {"REQUIRE X509 without a certificate",
       "tls_x509",
       {"--ssl-mode=REQUIRED"},
       "refused"},
      {"REQUIRE X509 with the client certificate",
       "tls_x509",
       {ca, client_cert[0], client_cert[1]},
       "TLSv1.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string password = c.user == "tls_any"   ? "pw-any"
                                 : c.user == "tls_ssl" ? "pw-ssl"
                                                       : "pw-x509";
    const ProcessResult run = CopyTlsVersion(port, c.user, password, c.options);
    // The server answers a missing TLS session or client certificate with the same error 1045 as a
    // wrong password. Only the start of the message is compared, because details of the connection
    // may follow it.
    if (c.version == "refused") {
      EXPECT_EQ(run.exit_status, 2);
      EXPECT_TRUE(
          run.err.starts_with("panic: Error 1045 (28000): Access denied for user '" +
                              c.user + "'@'127.0.0.1' (using password: YES)"))
          << run.err;
      // The target was removed before the run, so its absence shows that the refused run created
      // nothing.
      EXPECT_FALSE(std::filesystem::exists(target()));
      continue;
    }
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(CopiedVersion(), c.version);
  }
}

TEST_F(MysqlTlsTest, FailuresSayWhatTheConnectionUsedAndProgressSaysHowItIsSecured) {
  const int port = MariadbTlsPort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  // REQUIRED gets this account through the handshake; the server refuses it afterwards for want of
  // a client certificate. The error is therefore the server's own, with the connection's details
  // added to it.
  const ProcessResult refused =
      CopyTlsVersion(port, "tls_x509", "pw-x509", {"--ssl-mode=REQUIRED"});
  EXPECT_EQ(refused.exit_status, 2);
  // regex_match must cover the whole text, and "." does not match a newline, so "[^]*" takes up
  // whatever follows the first line. The cipher is left open because the two sides negotiate it.
  const std::regex used(
      "panic: Error 1045 \\(28000\\): Access denied for user 'tls_x509'@'127.0.0.1' "
      "\\(using "
      "password: YES\\) \\(the connection used TLSv1.3, cipher [A-Z0-9_-]+, without a "
      "client "
      "certificate\\)\n[^]*");
  EXPECT_TRUE(std::regex_match(refused.err, used)) << refused.err;

  // VERIFY_IDENTITY checks the name against the host in --db, so this passes only while the served
  // certificate covers 127.0.0.1.
  const ProcessResult progress = CopyTlsVersion(
      port, "tls_ssl", "pw-ssl",
      {"--progress", "--ssl-mode=VERIFY_IDENTITY", "--ssl-ca=" + Cert("ca.pem")});
  ASSERT_EQ(progress.exit_status, 0) << progress.err;
  // The match starts at the first character and runs straight on to "copy 1 done: ", so a line
  // printed before or between the two fails the test.
  const std::regex secured(
      "connected to " + address +
      " over TLSv1.3, cipher [A-Z0-9_-]+ \\(the server's certificate and "
      "host name checked\\)\ncopy 1 done: [^]*");
  EXPECT_TRUE(std::regex_match(progress.err, secured)) << progress.err;

  // Without TLS options --progress says nothing new.
  const ProcessResult plain = CopyTlsVersion(port, "tls_any", "pw-any", {"--progress"});
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  EXPECT_TRUE(plain.err.starts_with("copy 1 done: ")) << plain.err;
}

// Puts another certificate where the server reads its own and has it reread
// the files; the server's own certificate is back when this ends.
class ServedCertificate {
 public:
  explicit ServedCertificate(const std::string& name) { Serve(name); }
  // Runs at the end of the scope, also when a failed ASSERT returns from the test early, so later
  // cases and tests find the usual certificate again.
  ~ServedCertificate() { Serve("server"); }

 private:
  // Serve("expired") copies expired-cert.pem over served-cert.pem and expired-key.pem over
  // served-key.pem. Both must be in place before the reload, since a certificate does not load
  // with another one's key.
  static void Serve(const std::string& name) {
    for (const char* part : {"-cert.pem", "-key.pem"}) {
      std::filesystem::copy_file(Cert(name + part), Cert(std::string("served") + part),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    // FLUSH SSL makes the server reread its files for new connections without a restart; each
    // rowhaul run connects anew and so meets the new certificate.
    MariadbClient root(MariadbTlsPort());
    EXPECT_TRUE(root.Exec({"FLUSH SSL"}));
  }
};

TEST_F(MysqlTlsTest, HandshakeFailuresSayWhy) {
  const int port = MariadbTlsPort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const std::string prefix = "panic: tls: handshake with " + address + " failed: ";
  const std::string ca = "--ssl-ca=" + Cert("ca.pem");
  struct Case {
    const char* name;
    const char* served;  // the server's certificate
    std::vector<std::string> options;
    std::string message;  // empty: the copy succeeds
  };
  // Failing cases are paired with passing ones that serve the same certificate but leave out the
  // check: other-name passes without VERIFY_IDENTITY, expired passes under REQUIRED, and revoked
  // passes without the list. This ties each failure to its check and not to a broken certificate.
  const Case cases[] = {
      {"unknown CA",
       "server",
       {"--ssl-ca=" + Cert("other-ca.pem")},
       prefix + "the server's certificate is not signed by an authority in --ssl-ca or "
                "--ssl-capath (self-signed certificate in certificate chain); name the "
                "authority that issued it\n"},
      {"name mismatch",
       "other-name",
       {ca, "--ssl-mode=VERIFY_IDENTITY"},
       prefix +
           "the server's certificate does not name the host \"127.0.0.1\" (Validation "
           "of SSL server certificate failed); connect by a name the certificate holds, "
           "or use --ssl-mode=VERIFY_CA to check the certificate but not the name\n"},
      {"VERIFY_CA does not check the name", "other-name", {ca}, ""},
      {"expired",
       "expired",
       {ca},
       prefix +
           "the server's certificate has expired (certificate has expired); the server "
           "needs a renewed certificate\n"},
      {"REQUIRED checks no certificate", "expired", {"--ssl-mode=REQUIRED"}, ""},
      {"revoked", "revoked", {ca, "--ssl-crl=" + Cert("crl.pem")},
       prefix + "the server's certificate is revoked (certificate revoked); it is listed in "
                "--ssl-crl\n"},
      {"revoked, without the list", "revoked", {ca}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // It needs a name: an unnamed temporary would restore the usual certificate before the copy
    // runs. As a local of the loop body it is also undone on continue.
    const ServedCertificate served(c.served);
    const ProcessResult run = CopyTlsVersion(port, "tls_ssl", "pw-ssl", c.options);
    // The account requires TLS, so a copy that succeeds here cannot have fallen back to plain
    // text.
    if (c.message.empty()) {
      ASSERT_EQ(run.exit_status, 0) << run.err;
      EXPECT_EQ(CopiedVersion(), "TLSv1.3");
      continue;
    }
    EXPECT_EQ(run.exit_status, 2);
    // Compares the first line with its newline, so "a\nb" gives "a\n". Without a newline, npos + 1
    // wraps to 0 and the empty result fails the comparison.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.message);
    EXPECT_FALSE(std::filesystem::exists(target()));
  }
}

// A client certificate the server does not trust: a TLS 1.2 server says so
// with an alert in the handshake, a TLS 1.3 one closes the connection once
// the handshake is done; without a check of the server's certificate the
// client library's own reason is about the server's chain and misleads.
// Each says the server refused the client certificate, naming it.
TEST_F(MysqlTlsTest, ClientCertificatesTheServerRefusesAreNamed) {
  // The certificate signs itself, so no authority the server knows vouches for it. -nodes leaves
  // the key unencrypted, so that no passphrase is asked for.
  const ProcessResult made =
      RunProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                  "2", "-subj", "/CN=stranger", "-keyout", dir_.File("stranger-key.pem"),
                  "-out", dir_.File("stranger-cert.pem")});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  const int port = MariadbTlsPort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const std::string stranger = dir_.File("stranger-cert.pem");
  const std::vector<std::string> stranger_pair = {
      "--ssl-cert=" + stranger, "--ssl-key=" + dir_.File("stranger-key.pem")};
  const std::string expired = Cert("expired-cert.pem");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string cert;
  };
  // The stranger's certificate is tried with both TLS versions, each with and without a check of
  // the server's certificate. The last case presents a certificate from the known CA whose only
  // flaw is its date.
  const Case cases[] = {
      {"TLS 1.3, certificate not checked", {"--tls-version=TLSv1.3"}, stranger},
      {"TLS 1.2, certificate not checked", {"--tls-version=TLSv1.2"}, stranger},
      {"TLS 1.3, certificate checked", {"--ssl-ca=" + Cert("ca.pem")}, stranger},
      {"TLS 1.2, certificate checked",
       {"--ssl-ca=" + Cert("ca.pem"), "--tls-version=TLSv1.2"},
       stranger},
      {"expired, TLS 1.2",
       {"--ssl-ca=" + Cert("ca.pem"), "--tls-version=TLSv1.2", "--ssl-cert=" + expired,
        "--ssl-key=" + Cert("expired-key.pem")},
       expired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = c.options;
    // The expected path also decides which pair is sent: the expired case already carries its own
    // --ssl-cert and --ssl-key, and adding the stranger's would give each option twice.
    if (c.cert == stranger)
      options.insert(options.end(), stranger_pair.begin(), stranger_pair.end());
    const ProcessResult run = CopyTlsVersion(port, "tls_x509", "pw-x509", options);
    EXPECT_EQ(run.exit_status, 2);
    // Drops what is printed before the panic, such as a warning. If there is no panic at all,
    // substr throws on npos and the test fails.
    const std::string panic = run.err.substr(run.err.find("panic: "));
    EXPECT_TRUE(panic.starts_with("panic: tls: ")) << run.err;
    EXPECT_NE(panic.find("refused the client certificate \"" + c.cert + "\""),
              std::string::npos)
        << run.err;
    // The messages in HandshakeFailuresSayWhy blame the server's side with this phrase, so its
    // absence shows that the blame did not land there.
    EXPECT_EQ(panic.find("the server's certificate"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(target()));
  }
}

// An authority given to a mode that checks no certificate goes unused: the
// run says so and goes on, as the MySQL 8 client does.
TEST_F(MysqlTlsTest, AnAuthorityThatGoesUnusedIsWarnedAbout) {
  const int port = MariadbTlsPort();
  const std::string warning =
      "rowhaul: warning: the TLS mode REQUIRED does not check the server's certificate, "
      "so "
      "--ssl-ca goes unused; use --ssl-mode=VERIFY_CA or VERIFY_IDENTITY to check it\n";
  // other-ca.pem is the authority that makes the "unknown CA" case fail when it is checked, so
  // success here proves that it was not consulted.
  const ProcessResult required =
      CopyTlsVersion(port, "tls_ssl", "pw-ssl",
                     {"--ssl-mode=REQUIRED", "--ssl-ca=" + Cert("other-ca.pem")});
  ASSERT_EQ(required.exit_status, 0) << required.err;
  // Compared for equality: the warning must appear once and be the only output.
  EXPECT_EQ(required.err, warning);
  EXPECT_EQ(CopiedVersion(), "TLSv1.3");
  // The CA without a mode means VERIFY_CA, which uses the authority, so nothing may be printed.
  const ProcessResult checked =
      CopyTlsVersion(port, "tls_ssl", "pw-ssl", {"--ssl-ca=" + Cert("ca.pem")});
  ASSERT_EQ(checked.exit_status, 0) << checked.err;
  EXPECT_EQ(checked.err, "");
}

// TLS 1.3 suites are chosen with --ssl-cipher, as TLS 1.2 ciphers are.
TEST_F(MysqlTlsTest, Tls13SuitesAreChosenWithSslCipher) {
  const int port = MariadbTlsPort();
  // Two suites are tried because a run that ignored the option would negotiate the same one both
  // times and fail at least one case.
  for (const char* suite : {"TLS_AES_128_GCM_SHA256", "TLS_CHACHA20_POLY1305_SHA256"}) {
    SCOPED_TRACE(suite);
    const ProcessResult run = CopyTlsVersion(
        port, "tls_ssl", "pw-ssl",
        {"--ssl-mode=REQUIRED", std::string("--ssl-cipher=") + suite, "--progress"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.err.find(std::string("over TLSv1.3, cipher ") + suite + " ("),
              std::string::npos)
        << run.err;
  }
}

TEST_F(MysqlTlsTest, ModesThatRequireTlsNeverFallBackToPlainText) {
  // The plain fixture server offers no TLS.
  MariadbClient root;
  // This is a different server from the one SetUpTestSuite prepares, so it needs its own database
  // and account. The account does not require TLS: a client that fell back to plain text would get
  // in, and the test would notice.
  ASSERT_TRUE(root.Exec({"CREATE DATABASE IF NOT EXISTS tls_db",
                         "CREATE OR REPLACE USER 'tls_any'@'%' IDENTIFIED BY 'pw-any'",
                         "GRANT SELECT ON tls_db.* TO 'tls_any'@'%'"}));
  const int port = MariadbPort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  // The second entry names no mode, and the message must still say VERIFY_CA, the mode that the CA
  // implies.
  for (const auto& [options, mode] :
       {std::pair{std::vector<std::string>{"--ssl-mode=REQUIRED"}, "REQUIRED"},
        std::pair{std::vector<std::string>{"--ssl-ca=" + Cert("ca.pem")}, "VERIFY_CA"},
        std::pair{std::vector<std::string>{"--ssl-ca=" + Cert("ca.pem"),
                                           "--ssl-mode=VERIFY_IDENTITY"},
                  "VERIFY_IDENTITY"}}) {
    SCOPED_TRACE(mode);
    const ProcessResult run = CopyTlsVersion(port, "tls_any", "pw-any", options);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
              "panic: tls: the server at " + address +
                  " does not offer TLS, and the TLS mode " + mode +
                  " never falls back to a plain connection\n");
  }
  // The counterpart on the same server and account: PREFERRED may go on without TLS, which also
  // shows that the refusals above came from the mode and not from a failed login.
  const ProcessResult preferred =
      CopyTlsVersion(port, "tls_any", "pw-any", {"--ssl-mode=PREFERRED", "--progress"});
  ASSERT_EQ(preferred.exit_status, 0) << preferred.err;
  EXPECT_TRUE(preferred.err.starts_with("connected to " + address +
                                        " without TLS: the server offers none\n"))
      << preferred.err;
  EXPECT_EQ(CopiedVersion(), "");
}

// Port 1 and the nonexistent directory make sure the settings are refused before connecting or
// opening the target; otherwise another error would come first.
TEST(MysqlTlsOptionsTest, TheDmDriverRefusesTlsAndSocketSettings) {
  for (const char* option : {"--ssl-mode=REQUIRED", "--socket=/run/db.sock"}) {
    SCOPED_TRACE(option);
    const ProcessResult run =
        RunRowhaul({"--driver=dm", "--db=host=localhost port=1 user=u", option,
                    "--copy=COPY (SELECT 1) TO '/nonexistent/x.parquet'"});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_TRUE(run.err.starts_with(
        "panic: dm: TLS and socket settings do not apply to the dm driver (--ssl-mode, "
        "--ssl-*, --tls-version, --socket, or those keys in an option file): the DM "
        "client "
        "sets up its own channel, configured in dm_svc.conf\n"))
        << run.err;
  }
}

}  // namespace
}  // namespace rowhaul::testing
