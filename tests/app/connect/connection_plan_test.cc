/*
 * Tests how connection settings from the descriptor, the command line and an option file merge
 * into one ConnectionPlan. The fixture writes the option file into a temporary directory and hands
 * the three sources to PlanConnection; the tests then compare either the resulting plan or the
 * full error text. Tables run in a loop cover which TLS mode the settings lead to, which values
 * are refused and when a socket is used.
 */
#include "app/connect/connection_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

using sql::TlsMode;
using Settings = std::map<std::string, std::string>;

// Googletest builds a new fixture for each TEST_F, so dir_ is private to a test but shared by the
// cases of its table.
class ConnectionPlanTest : public ::testing::Test {
 protected:
  ConnectionPlanTest() {
    // Planning looks for these files but does not parse them: text that is no PEM passes, while a
    // path to a missing file is refused, as the none.pem case below shows.
    std::ofstream(dir_.File("ca.pem")) << "not read here";
    std::ofstream(dir_.File("cert.pem")) << "not read here";
    std::ofstream(dir_.File("key.pem")) << "not read here";
  }

  std::string OptionFile(const std::string& text) {
    const std::string path = dir_.File("my.cnf");
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the path is returned. A later call in the same test truncates and replaces it.
    std::ofstream(path) << text;
    chmod(path.c_str(), 0600);
    return path;
  }

  Result<ConnectionPlan> Plan(std::string_view descriptor, Settings command_line,
                              const std::string& file_text = "") {
    std::vector<OptionFileToRead> files;
    // Empty text means no option file at all, not an empty one; a my.cnf left by an earlier case
    // is then not passed on.
    if (!file_text.empty()) files.push_back({OptionFile(file_text), true});
    return PlanConnection({descriptor, std::move(command_line), files, {}});
  }

  testing::TempDir dir_;
};

TEST_F(ConnectionPlanTest, DescriptorOverCommandLineOverOptionFile) {
  // The values differ from those of the other two sources, so the checks below show where a result
  // came from.
  const std::string file =
      "[client]\nhost=file-host\nport=3307\nuser=file-user\ndatabase=file-db\n"
      "password=file-pw\nsocket=/file.sock\nssl-cipher=FILE-CIPHER\n"
      "[rowhaul]\nuser=rowhaul-user\n";
  Result<ConnectionPlan> plan =
      Plan("host=localhost user=u", {{"socket", "/cli.sock"}}, file);
  ASSERT_TRUE(plan.ok()) << plan.status().message();
  EXPECT_EQ(plan->descriptor.host, "localhost");
  EXPECT_EQ(plan->descriptor.user, "u");
  EXPECT_EQ(plan->descriptor.port, "3307");
  EXPECT_EQ(plan->descriptor.database, "file-db");
  // A password from the file is not merged into the descriptor. It stays in option_file_password,
  // and descriptor_has_password tells the caller that the descriptor itself gave none.
  EXPECT_FALSE(plan->descriptor_has_password);
  EXPECT_EQ(plan->descriptor.password, "");
  EXPECT_EQ(plan->option_file_password, "file-pw");
  EXPECT_EQ(plan->socket, "/cli.sock");
  ASSERT_TRUE(plan->tls.has_value());
  EXPECT_EQ(plan->tls->cipher, "FILE-CIPHER");
  EXPECT_EQ(plan->tls->mode, TlsMode::kRequired);

  // A key written empty in the descriptor still wins; the later group wins
  // over the earlier one.
  plan = Plan("host= password= database=d", {{"ssl-cipher", "CLI"}}, file);
  ASSERT_TRUE(plan.ok()) << plan.status().message();
  EXPECT_EQ(plan->descriptor.host, "");
  EXPECT_EQ(plan->descriptor.user, "rowhaul-user");
  // "password=" counts as given, so an empty password is kept apart from a missing one, for which
  // the first plan reported false.
  EXPECT_TRUE(plan->descriptor_has_password);
  EXPECT_EQ(plan->tls->cipher, "CLI");
  EXPECT_EQ(plan->socket, "/file.sock");  // an empty host is this machine

  // Without option files, nothing but the descriptor.
  plan = Plan("host=h user=u password=p", {});
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->descriptor.password, "p");
  EXPECT_FALSE(plan->tls.has_value());
  EXPECT_FALSE(plan->option_file_password.has_value());
}

TEST_F(ConnectionPlanTest, TlsModeNamedOrImplied) {
  const std::string ca = dir_.File("ca.pem");
  const std::string cert = dir_.File("cert.pem");
  const std::string key = dir_.File("key.pem");
  // A named mode is taken as it stands, even when a CA alone would have led to the stricter
  // kVerifyCa. Without a name, a CA gives kVerifyCa, a certificate with its key or a version list
  // gives kRequired, and the file's verify switch beside a CA gives kVerifyIdentity. Switching
  // that check off asks for nothing, so tls stays empty rather than kDisabled. Under DISABLED, the
  // file's ssl-ca=/none raises no error.
  const struct {
    const char* name;
    Settings command_line;
    std::string file;
    std::optional<TlsMode> mode;  // nullopt: no TLS settings at all
  } cases[] = {
      {"nothing", {}, "", std::nullopt},
      {"a mode", {{"ssl-mode", "required"}}, "", TlsMode::kRequired},
      {"a CA alone", {{"ssl-ca", ca}}, "", TlsMode::kVerifyCa},
      {"a CA from a file", {}, "[client]\nssl-ca=" + ca + "\n", TlsMode::kVerifyCa},
      {"a CA and a weaker mode",
       {{"ssl-ca", ca}, {"ssl-mode", "PREFERRED"}},
       "",
       TlsMode::kPreferred},
      {"a client certificate alone",
       {{"ssl-cert", cert}, {"ssl-key", key}},
       "",
       TlsMode::kRequired},
      {"versions alone", {{"tls-version", "TLSv1.3"}}, "", TlsMode::kRequired},
      {"the file's switch",
       {},
       "[client]\nssl-ca=" + ca + "\nssl-verify-server-cert\n",
       TlsMode::kVerifyIdentity},
      {"the file's switch off", {}, "[client]\nssl-verify-server-cert=0\n", std::nullopt},
      {"disabled over a file's CA",
       {{"ssl-mode", "DISABLED"}},
       "[client]\nssl-ca=/none\n",
       TlsMode::kDisabled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<ConnectionPlan> plan = Plan("user=u", c.command_line, c.file);
    // ASSERT returns from the whole test, so the rows after a failing one do not run; the trace
    // names the row that stopped it.
    ASSERT_TRUE(plan.ok()) << plan.status().message();
    // Presence is compared first and a mismatch ends the test, so the dereference below is reached
    // just when both optionals hold a value.
    ASSERT_EQ(plan->tls.has_value(), c.mode.has_value());
    if (c.mode) {
      EXPECT_EQ(plan->tls->mode, *c.mode);
    }
  }
  Result<ConnectionPlan> plan = Plan("user=u", {{"ssl-mode", "VERIFY_IDENTITY"},
                                                {"ssl-ca", ca},
                                                {"ssl-cert", cert},
                                                {"ssl-key", key},
                                                {"ssl-cipher", "ECDHE"},
                                                {"tls-version", "tlsv1.2, TLSv1.3"}});
  ASSERT_TRUE(plan.ok()) << plan.status().message();
  EXPECT_EQ(plan->tls->ca, ca);
  EXPECT_EQ(plan->tls->cert, cert);
  EXPECT_EQ(plan->tls->key, key);
  EXPECT_EQ(plan->tls->cipher, "ECDHE");
  // The list is rewritten in one form: tlsv1.2 gets its usual capitals and the space after the
  // comma goes.
  EXPECT_EQ(plan->tls->versions, "TLSv1.2,TLSv1.3");
  // The authority is not handed to modes that do not check the certificate,
  // but it is still read from the settings.
  plan = Plan("user=u", {{"ssl-mode", "REQUIRED"}, {"ssl-ca", ca}});
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->tls->ca, ca);
}

TEST_F(ConnectionPlanTest, BadValuesNameTheOptionOrTheFileLine) {
  const std::string cert = dir_.File("cert.pem");
  const struct {
    const char* name;
    Settings command_line;
    std::string file;
    std::string message;
  } cases[] = {
      {"unknown mode",
       {{"ssl-mode", "STRICT"}},
       "",
       "invalid value \"STRICT\" for --ssl-mode: want DISABLED, PREFERRED, REQUIRED, "
       "VERIFY_CA or VERIFY_IDENTITY"},
      {"unknown mode in a file",
       {},
       "[client]\n\nssl-mode=STRICT\n",
       "invalid value \"STRICT\" for ssl-mode in option file \"" + dir_.File("my.cnf") +
           "\" (line 3): want DISABLED, PREFERRED, REQUIRED, VERIFY_CA or "
           "VERIFY_IDENTITY"},
      {"checking without an authority",
       {{"ssl-mode", "VERIFY_CA"}},
       "",
       "invalid value \"VERIFY_CA\" for --ssl-mode: the server's certificate is checked "
       "against the authorities of --ssl-ca or --ssl-capath, and neither is given"},
      {"missing authority file",
       {{"ssl-ca", dir_.File("none.pem")}},
       "",
       "invalid value \"" + dir_.File("none.pem") +
           "\" for --ssl-ca: No such file or directory"},
      {"certificate without key",
       {{"ssl-cert", cert}},
       "",
       "invalid value \"" + cert +
           "\" for --ssl-cert: a client certificate goes with its "
           "private key: give both --ssl-cert and --ssl-key"},
      {"unknown version",
       {{"tls-version", "TLSv1.2,SSLv3"}},
       "",
       "invalid value \"TLSv1.2,SSLv3\" for --tls-version: want TLSv1.2, TLSv1.3 or "
       "both, "
       "separated by a comma"},
      {"empty version item",
       {{"tls-version", "TLSv1.2,"}},
       "",
       "invalid value \"TLSv1.2,\" for --tls-version: want TLSv1.2, TLSv1.3 or both, "
       "separated by a comma"},
      {"socket for another host",
       {{"socket", "/run/db.sock"}},
       "",
       "invalid value \"/run/db.sock\" for --socket: a socket reaches a server on this "
       "machine, and the host to connect to is \"db1\"; leave host out or set it to "
       "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The socket row fails because db1 is another host; with host=localhost,
    // SocketOnlyForThisMachine expects a command-line socket to be accepted.
    Result<ConnectionPlan> plan = Plan("host=db1 user=u", c.command_line, c.file);
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.status().message(), c.message);
  }
}

TEST_F(ConnectionPlanTest, TheFilesSslSwitchesAsTheClientReadsThem) {
  const std::string ca = dir_.File("ca.pem");
  // Prefixes decide the switch: enable- and loose- leave ssl on, skip- and disable- turn it off,
  // and skip_ssl equals skip-ssl. The last switch wins, across groups too. [mysql] is not read,
  // which gives no TLS settings rather than kDisabled. ssl alone means kRequired, and an authority
  // beside it raises that to kVerifyCa. skip-ssl yields to a named mode and to an authority from
  // the command line.
  const struct {
    const char* name;
    Settings command_line;
    std::string file;
    std::optional<TlsMode> mode;  // nullopt: no TLS settings at all
  } cases[] = {
      {"ssl alone", {}, "[client]\nssl\n", TlsMode::kRequired},
      {"ssl=1", {}, "[client]\nssl=1\n", TlsMode::kRequired},
      {"ssl with an authority",
       {},
       "[client]\nssl\nssl-ca=" + ca + "\n",
       TlsMode::kVerifyCa},
      {"enable-ssl", {}, "[client]\nenable-ssl\n", TlsMode::kRequired},
      {"loose-ssl", {}, "[client]\nloose-ssl\n", TlsMode::kRequired},
      {"ssl in [client-server]", {}, "[client-server]\nssl\n", TlsMode::kRequired},
      {"ssl in [client-mariadb]", {}, "[client-mariadb]\nssl=on\n", TlsMode::kRequired},
      {"ssl in a group the client does not share", {}, "[mysql]\nssl\n", std::nullopt},
      {"skip-ssl", {}, "[client]\nskip-ssl\n", TlsMode::kDisabled},
      {"disable-ssl", {}, "[client]\ndisable-ssl\n", TlsMode::kDisabled},
      {"ssl=0", {}, "[client]\nssl=0\n", TlsMode::kDisabled},
      {"ssl, later skip-ssl",
       {},
       "[client]\nssl\n[client-mariadb]\nskip_ssl\n",
       TlsMode::kDisabled},
      {"skip-ssl, later ssl",
       {},
       "[client]\nskip-ssl\n[rowhaul]\nssl\n",
       TlsMode::kRequired},
      {"skip-ssl under a mode",
       {},
       "[client]\nskip-ssl\n[rowhaul]\nssl-mode=REQUIRED\n",
       TlsMode::kRequired},
      {"skip-ssl under the command line's authority",
       {{"ssl-ca", ca}},
       "[client]\nskip-ssl\n",
       TlsMode::kVerifyCa},
      {"ssl under the command line's mode",
       {{"ssl-mode", "DISABLED"}},
       "[client]\nssl\n",
       TlsMode::kDisabled},
      {"the certificate check, later switched off",
       {},
       "[client]\nssl-ca=" + ca +
           "\nssl-verify-server-cert\nskip-ssl-verify-server-cert\n",
       TlsMode::kVerifyCa},
      {"the certificate check, switched off, later on",
       {},
       "[client]\nssl-ca=" + ca +
           "\ndisable-ssl-verify-server-cert\nssl-verify-server-cert\n",
       TlsMode::kVerifyIdentity},
      {"the mode as loose-ssl-mode",
       {},
       "[client]\nloose-ssl-mode=REQUIRED\n",
       TlsMode::kRequired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<ConnectionPlan> plan = Plan("user=u", c.command_line, c.file);
    ASSERT_TRUE(plan.ok()) << plan.status().message();
    ASSERT_EQ(plan->tls.has_value(), c.mode.has_value());
    if (c.mode) {
      EXPECT_EQ(plan->tls->mode, *c.mode);
    }
  }
}

TEST_F(ConnectionPlanTest, FileKeysThatCannotBeHonouredAreRefusedByName) {
  const std::string file = "option file \"" + dir_.File("my.cnf") + "\"";
  // These keys are refused rather than skipped, since ignoring them would drop a protection the
  // file asks for. The message names the key without its value, so a passphrase is not repeated in
  // it.
  const std::string cannot =
      ": a security setting this tool cannot honour; remove it, or move it to a group "
      "only the client reads, such as [mysql]";
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"a revocation folder", "[client]\nssl-crlpath=/etc/crl\n",
       "ssl-crlpath in " + file + " (line 2)" + cannot},
      {"a pinned fingerprint", "[client-mariadb]\n\nssl-fp=AB:CD\n",
       "ssl-fp in " + file + " (line 3)" + cannot},
      {"a fingerprint list", "[client]\nloose-ssl-fplist=/etc/fp\n",
       "ssl-fplist in " + file + " (line 2)" + cannot},
      {"a key passphrase", "[rowhaul]\nssl-passphrase=x\n",
       "ssl-passphrase in " + file + " (line 2)" + cannot},
      {"the switch with another word", "[client]\nssl=maybe\n",
       "invalid value \"maybe\" for ssl in " + file +
           " (line 2): want it alone, or with 1, ON or TRUE, or 0, OFF or FALSE"},
      {"TLS off beside an authority",
       "[client]\nssl-ca=" + dir_.File("ca.pem") + "\nskip-ssl\n",
       "skip-ssl in " + file + " (line 3) turns TLS off, and ssl-ca in " + file +
           " (line 2) asks for it; remove one of them"},
      {"a Windows transport", "[client]\nprotocol=PIPE\n",
       "invalid value \"PIPE\" for protocol in " + file +
           " (line 2): named pipes and shared memory are Windows transports; want TCP or "
           "SOCKET"},
      {"an unknown transport", "[client]\nprotocol=udp\n",
       "invalid value \"udp\" for protocol in " + file + " (line 2): want TCP or SOCKET"},
      {"a socket without one", "[client]\nprotocol=socket\n",
       "invalid value \"socket\" for protocol in " + file +
           " (line 2): no socket is used: give socket=PATH, and leave host out or set it "
           "to localhost"},
      {"a port that is no number", "[client]\nport=abc\n",
       "invalid value \"abc\" for port in " + file +
           " (line 2): want a port number from 0 to 65535"},
      {"a port out of range", "[client]\nhost=h\n[rowhaul]\nport = 65536\n",
       "invalid value \"65536\" for port in " + file +
           " (line 4): want a port number from 0 to 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<ConnectionPlan> plan = Plan("user=u", {}, c.text);
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.status().message(), c.message);
  }
  // The descriptor's port is taken over the file's, which then does not matter.
  EXPECT_TRUE(Plan("user=u port=3306", {}, "[client]\nport=abc\n").ok());
  // No descriptor port covers the file's here, and the empty value is still accepted, unlike abc.
  EXPECT_TRUE(Plan("user=u", {}, "[client]\nport=\n").ok());
}

TEST_F(ConnectionPlanTest, SocketOnlyForThisMachine) {
  const struct {
    const char* descriptor;
    Settings command_line;
    std::string file;
    std::string socket;
  } cases[] = {
      {"user=u", {{"socket", "/a.sock"}}, "", "/a.sock"},
      {"host=localhost user=u", {{"socket", "/a.sock"}}, "", "/a.sock"},
      {"host=localhost user=u", {}, "[client]\nsocket=/f.sock\n", "/f.sock"},
      // The usual files name the local socket; a remote host leaves it out.
      {"host=10.0.0.5 user=u", {}, "[client]\nsocket=/f.sock\n", ""},
      {"host=127.0.0.1 user=u", {}, "[client]\nsocket=/f.sock\n", ""},
      {"user=u", {}, "[client]\nhost=db1\nsocket=/f.sock\n", ""},
      // The client's transport: TCP leaves the files' socket aside, but not
      // the command line's.
      {"user=u", {}, "[client]\nsocket=/f.sock\nprotocol=tcp\n", ""},
      {"user=u", {}, "[client]\nprotocol=TCP\n[rowhaul]\nsocket=/f.sock\n", ""},
      {"user=u", {{"socket", "/a.sock"}}, "[client]\nprotocol=tcp\n", "/a.sock"},
      {"user=u", {}, "[client]\nsocket=/f.sock\nprotocol=socket\n", "/f.sock"},
  };
  for (const auto& c : cases) {
    // The parentheses make a std::string first; without them two char pointers would be added,
    // which does not compile.
    SCOPED_TRACE(c.descriptor + (" " + c.file));
    Result<ConnectionPlan> plan = Plan(c.descriptor, c.command_line, c.file);
    ASSERT_TRUE(plan.ok()) << plan.status().message();
    EXPECT_EQ(plan->socket, c.socket);
  }
}

}  // namespace
}  // namespace rowhaul::app
