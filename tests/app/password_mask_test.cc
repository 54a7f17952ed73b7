// A password with every character that has a meaning in a connection string,
// in every way a connection can fail, for both drivers: the run stops with
// status 2 and nothing it prints shows the password in any form.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/mysql/fake_mysql_server.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::testing {
namespace {

using nlohmann::json;

// "/", "?", "#", "@", ":" and "%" (here a valid escape, %41), and letters
// around them so that each form is unmistakable.
const std::string kPassword = "Pw/d?e#f@g:h%41k";
// A password the DM connection string can still carry: "@", ":" and "%".
const std::string kDmPassword = "Qz@ss:w%41rdX";

// Writes a byte as % and two hex digits. Unless every_byte is set, letters, digits and - . _ ~
// stay as they are: "w/d" gives "w%2Fd", or "%77%2F%64" with every_byte.
std::string PercentEncoded(const std::string& text, bool every_byte, bool lower) {
  std::string out;
  // unsigned char keeps a byte of 0x80 or more from turning negative, which isalnum does not
  // accept and %02x would print as eight digits.
  for (unsigned char c : text) {
    const bool plain = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain && !every_byte) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // Room for the percent sign, two digits and the closing null.
    char escape[4];
    std::snprintf(escape, sizeof escape, lower ? "%%%02x" : "%%%02X", c);
    out += escape;
  }
  return out;
}

// The password as written, decoded (its %41 as "A"), and percent-encoded.
std::vector<std::string> FormsOf(const std::string& password) {
  // Decodes the first %41 only, and the passwords in these tests hold no more than one. "h%41k"
  // becomes "hAk"; without an escape both texts are equal and the list just holds repeats.
  const size_t escape = password.find("%41");
  const std::string decoded =
      escape == std::string::npos
          ? password
          : password.substr(0, escape) + "A" + password.substr(escape + 3);
  std::vector<std::string> forms = {password, decoded};
  // Two texts, each encoded in four ways, and the two plain ones make ten forms. Both texts are
  // needed, since a message may quote the raw input or a part that was already decoded.
  for (const std::string& text : {password, decoded}) {
    for (bool every_byte : {false, true}) {
      for (bool lower : {false, true})
        forms.push_back(PercentEncoded(text, every_byte, lower));
    }
  }
  return forms;
}

// Asks for the status and the panic line too, so that a run which printed nothing at all cannot
// pass for one that hid the password.
void ExpectFailedWithoutPassword(const ProcessResult& run, const std::string& password) {
  EXPECT_EQ(run.exit_status, 2) << run.err;
  EXPECT_NE(run.err.find("panic: "), std::string::npos) << run.err;
  for (const std::string& form : FormsOf(password)) {
    EXPECT_EQ(run.out.find(form), std::string::npos) << form << " in " << run.out;
    EXPECT_EQ(run.err.find(form), std::string::npos) << form << " in " << run.err;
  }
}

// A loopback port that nothing listens on.
int ClosedPort() {
  // The port is left at 0, so the kernel picks a free one and getsockname tells which. The socket
  // never listens and is closed again, so a later connect is refused as long as no other process
  // takes the port.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(PasswordMaskTest, MysqlFailures) {
  // CREATE OR REPLACE lets the test run again on a server that still holds an earlier run's user
  // and database. The password has no quote or backslash, so it can stand in the SQL literal as it
  // is.
  MariadbClient root;
  ASSERT_TRUE(
      root.Exec({"CREATE OR REPLACE DATABASE pm_db",
                 "CREATE OR REPLACE USER 'pm_user'@'%' IDENTIFIED BY '" + kPassword + "'",
                 "GRANT ALL ON pm_db.* TO 'pm_user'@'%'"}));
  const std::string port = std::to_string(MariadbPort());
  // Only the last character changes, from k to Z. The server refuses this password, yet printing
  // it would give away nearly all of the real one.
  const std::string wrong = kPassword.substr(0, kPassword.size() - 1) + "Z";
  // Greets the client, reads its login reply and has no further step, so the login gets no answer.
  FakeMysqlServer drops_after_greeting({FakeMysqlServer::Send(FakeMysqlServer::Greeting(
                                            10, FakeMysqlServer::kModernCapabilities)),
                                        FakeMysqlServer::Receive()});
  // Answers the login reply by asking the client to send the password in clear text. The run has
  // to end with an error there.
  FakeMysqlServer clear_text(
      {FakeMysqlServer::Send(
           FakeMysqlServer::Greeting(10, FakeMysqlServer::kModernCapabilities)),
       FakeMysqlServer::Receive(),
       FakeMysqlServer::Send(FakeMysqlServer::AuthSwitch("mysql_clear_password", ""))});
  struct Case {
    const char* name;
    std::string password;
    std::string descriptor_rest;
    std::string query;
    std::string user = "pm_user";
  };
  // The cases follow the stages of a connection: reading the descriptor (port 52a6, database
  // a%zz), connecting, logging in and running the query. Each stage has its own error messages
  // that could quote the password, and in the last case the query holds it as well.
  const Case cases[] = {
      // The client reads "pm" as the user and the rest as the password.
      {"colon in the user name", kPassword,
       "host=127.0.0.1 port=" + port + " database=pm_db", "SELECT 1", "pm:user"},
      {"refused port", kPassword, "host=127.0.0.1 port=" + std::to_string(ClosedPort()),
       "SELECT 1"},
      {"port not a number", kPassword, "host=127.0.0.1 port=52a6", "SELECT 1"},
      {"empty port", kPassword, "host=127.0.0.1 port=", "SELECT 1"},
      {"slash in the database", kPassword,
       "host=127.0.0.1 port=" + port + " database=a/b", "SELECT 1"},
      {"bad escape in the database", kPassword,
       "host=127.0.0.1 port=" + port + " database=a%zz", "SELECT 1"},
      {"wrong password", wrong, "host=127.0.0.1 port=" + port + " database=pm_db",
       "SELECT 1"},
      {"unknown database", kPassword,
       "host=127.0.0.1 port=" + port + " database=pm_nosuch", "SELECT 1"},
      {"connection drops after the greeting", kPassword,
       "host=127.0.0.1 port=" + std::to_string(drops_after_greeting.port()), "SELECT 1"},
      {"clear-text switch", kPassword,
       "host=127.0.0.1 port=" + std::to_string(clear_text.port()), "SELECT 1"},
      {"query fails after login", kPassword,
       "host=127.0.0.1 port=" + port + " database=pm_db",
       "SELECT '" + kPassword + "' FROM nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The password stands unquoted in the descriptor, which works because none of these passwords
    // holds a blank.
    const ProcessResult run = RunRowhaul(
        {"--driver=mysql",
         "--db=user=" + c.user + " password=" + c.password + " " + c.descriptor_rest,
         "--copy=COPY (" + c.query + ") TO '" + dir.File("x.parquet") + "'"});
    ExpectFailedWithoutPassword(run, c.password);
    // The wrong password differs from the right one in its last character
    // only; neither may show.
    if (c.password == wrong) ExpectFailedWithoutPassword(run, kPassword);
  }
}

// Lines printed outside the fatal stop: an option error printed before the
// descriptor was read, and --progress lines naming a target whose path
// holds the password.
TEST(PasswordMaskTest, OptionErrorsAndProgressLinesAreMasked) {
  // Nothing in this password needs escaping, so it can be part of a file name or an option value
  // and would show up in one piece if it leaked.
  const std::string password = "Hid3-Me-Pw";
  MariadbClient root;
  ASSERT_TRUE(
      root.Exec({"CREATE OR REPLACE DATABASE pm_db",
                 "CREATE OR REPLACE USER 'pm_prog'@'%' IDENTIFIED BY '" + password + "'",
                 "GRANT ALL ON pm_db.* TO 'pm_prog'@'%'"}));
  TempDir dir;
  const std::string db = "--db=host=127.0.0.1 port=" + std::to_string(MariadbPort()) +
                         " user=pm_prog password=" + password + " database=pm_db";
  const std::string copy =
      "--copy=COPY (SELECT 1 AS a) TO '" + dir.File("sub-" + password + ".parquet") + "'";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_status;
    // Text that stderr must contain. A masked password is printed as five x's whatever its length,
    // which is ten characters here.
    std::string shown;
  };
  // In the second and third cases the bad argument stands before --db, so the password must be
  // known to the mask before the arguments are judged in order. Bad options end with status 1, not
  // with the 2 of a failed copy, and the progress case succeeds.
  const Case cases[] = {
      {"an unexpected argument after the descriptor",
       {"--driver=mysql", db, copy, password},
       1,
       "unexpected argument: xxxxx\n"},
      {"an unexpected argument before the descriptor",
       {password, "--driver=mysql", db, copy},
       1,
       "unexpected argument: xxxxx\n"},
      {"a bad switch value",
       {"--atomic=" + password, "--driver=mysql", db, copy},
       1,
       "invalid boolean value \"xxxxx\" for -atomic: parse error\n"},
      {"progress lines",
       {"--driver=mysql", db, copy, "--progress"},
       0,
       "sub-xxxxx.parquet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = RunRowhaul(c.args);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(password), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find(password), std::string::npos) << run.out;
  }
}

// The password of --db leaves the process's own arguments once they are
// read, so /proc/PID/cmdline no longer shows it while the run waits.
TEST(PasswordMaskTest, TheDescriptorsPasswordLeavesTheProcessArguments) {
  const std::string password = "Arg-Secret-77";
  // A listener that never accepts: the run waits for a greeting until its
  // timeout.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  TempDir dir;
  // The password is given twice, the second time with a 2 added, so hiding only one of the two
  // values is not enough.
  const std::vector<std::string> args = {
      ROWHAUL_BINARY,
      "--driver=mysql",
      "--timeout=5s",
      "--db",
      "host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) +
          " user=u password=" + password + " password=" + password + "2",
      "--copy=COPY (SELECT 1) TO '" + dir.File("x.parquet") + "'"};
  // The pointers lead into args, which must not change before execv, and the list needs a closing
  // null. execv does not write to the strings; the cast only suits its signature.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Forked here because the process has to be looked at while it still runs, and its pid is needed
  // for /proc.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not fall back into the test body. If execv fails, _exit ends it at once,
  // without flushing the output buffers it copied from the parent.
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // In the arguments each value is replaced by as many x's as it had characters, 13 for the first
  // and 14 for the second, unlike the fixed five in printed messages.
  const std::string hidden = "password=" + std::string(password.size(), 'x') +
                             " password=" + std::string(password.size() + 1, 'x');
  std::string cmdline;
  // Until the child has called execv and read its options, cmdline shows other text, so it is
  // polled. 100 tries 20 ms apart take about two seconds, well within the run's timeout of 5s. If
  // the x's never appear, the last reading goes to the checks below.
  for (int tries = 0; tries < 100; ++tries) {
    // The arguments are separated by null bytes, which this way of reading keeps and find passes
    // over.
    std::ifstream file("/proc/" + std::to_string(child) + "/cmdline");
    std::stringstream text;
    text << file.rdbuf();
    cmdline = text.str();
    if (cmdline.find(hidden) != std::string::npos) break;
    ::usleep(20000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(listener);
  // Checked after the child is killed and waited for, so a failure leaves no process behind.
  // Finding user=u shows that the rest of the descriptor was left readable.
  EXPECT_EQ(cmdline.find(password), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find(hidden), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find("user=u"), std::string::npos) << cmdline;
}

// Where a password that is not in the descriptor comes from.
enum class Source { kFile, kEnvironment, kOptionFile };

struct SourcedPassword {
  const char* name;
  Source source;
};
constexpr SourcedPassword kSources[] = {{"--password-file", Source::kFile},
                                        {"ROWHAUL_PASSWORD", Source::kEnvironment},
                                        {"an option file", Source::kOptionFile}};

// The options and environment that give `password` from `source`, with
// files in `dir`.
void GivePassword(const TempDir& dir, Source source, const std::string& password,
                  std::vector<std::string>& args, std::vector<std::string>& env) {
  // The variable needs neither a file nor an option, so args stays as it was.
  if (source == Source::kEnvironment) {
    env.push_back("ROWHAUL_PASSWORD=" + password);
    return;
  }
  const std::string path = dir.File(source == Source::kFile ? "password" : "my.cnf");
  std::string text = password + "\n";
  if (source == Source::kOptionFile) {
    // Quoted, so that a # or a blank in the password is not taken as a comment or trimmed. Inside
    // the quotes a quote or backslash needs a backslash before it.
    text = "[client]\npassword=\"";
    for (const char c : password) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += "\"\n";
  }
  std::ofstream(path) << text;
  // Leaves the file to its owner alone before the run opens it.
  chmod(path.c_str(), 0600);
  args.push_back((source == Source::kFile ? "--password-file=" : "--defaults-file=") + path);
}

// A password from a file, the environment or an option file is masked like
// one in the descriptor, also where the server repeats it in its message.
TEST(PasswordMaskTest, MysqlPasswordsFromEverySourceAreMasked) {
  const std::string password = "p@ss:w/rd";
  MariadbClient root;
  ASSERT_TRUE(root.Exec({"CREATE OR REPLACE DATABASE pm_db",
                         "CREATE OR REPLACE USER 'pm_src'@'%' IDENTIFIED BY '" + password + "'",
                         "GRANT ALL ON pm_db.* TO 'pm_src'@'%'"}));
  const std::string descriptor =
      "host=127.0.0.1 port=" + std::to_string(MariadbPort()) + " user=pm_src database=pm_db";
  for (const SourcedPassword& source : kSources) {
    // Both queries use the password as an identifier, so it comes back in the error message. In
    // the table's name pm_db.p@ss:w/rd only the password part turns into xxxxx. Three sources and
    // two queries make six runs.
    for (const auto& [query, shown] :
         {std::pair{"SELECT * FROM `" + password + "`", "Table 'pm_db.xxxxx' doesn't exist"},
          std::pair{"SELECT 1 AS `" + password + "`, 2 AS `" + password + "`",
                    "duplicate column name \"xxxxx\""}}) {
      SCOPED_TRACE(std::string(source.name) + ": " + query);
      TempDir dir;
      std::vector<std::string> args = {
          "--driver=mysql", "--db=" + descriptor,
          "--copy=COPY (" + query + ") TO '" + dir.File("x.parquet") + "'"};
      std::vector<std::string> env;
      GivePassword(dir, source.source, password, args, env);
      const ProcessResult run = RunRowhaul(args, env);
      ExpectFailedWithoutPassword(run, password);
      EXPECT_NE(run.err.find(shown), std::string::npos) << run.err;
    }
  }
}

// Runs the dm driver against a fake ODBC driver that answers from a JSON script. RunWith writes
// the configuration and the script, starts the program and leaves the driver's log for DriverLog
// to read; Run is the short form for a password given in the descriptor.
class DmPasswordMaskTest : public ::testing::Test {
 protected:
  ProcessResult Run(const json& script, const std::string& user,
                    const std::string& password, const std::string& port,
                    bool driver_installed) {
    return RunWith(script, "user=" + user + " password=" + password + " host=127.0.0.1 port=" +
                               port + " database=S",
                   {}, {}, driver_installed);
  }

  ProcessResult RunWith(const json& script, const std::string& descriptor,
                        std::vector<std::string> args, std::vector<std::string> env,
                        bool driver_installed = true) {
    // Without a section in odbcinst.ini the driver manager cannot find the driver, which makes the
    // missing-driver case. ODBCSYSINI points to this folder, so the machine's own odbcinst.ini is
    // not used.
    std::ofstream(dir_.File("odbcinst.ini"))
        << (driver_installed ? "[DM8 ODBC DRIVER]\nDriver=" FAKE_DM_ODBC_PATH "\n" : "");
    std::ofstream(dir_.File("odbc.ini")) << "";
    std::ofstream(dir_.File("script.json")) << script.dump();
    // One test makes many runs in the same folder. A log left from an earlier run could satisfy a
    // check meant for this one.
    std::filesystem::remove(dir_.File("log.txt"));
    args.insert(args.end(), {"--driver=dm", "--db=" + descriptor,
                             "--copy=COPY (select a) TO '" + dir_.File("a.parquet") + "'"});
    env.insert(env.end(), {"ODBCSYSINI=" + dir_.path(), "ODBCINI=" + dir_.File("odbc.ini"),
                           "FAKE_DM_SCRIPT=" + dir_.File("script.json"),
                           "FAKE_DM_LOG=" + dir_.File("log.txt")});
    return RunRowhaul(args, env);
  }

  // Gives an empty string when there is no log, as after a run that never loaded the driver.
  std::string DriverLog() const {
    std::ifstream file(dir_.File("log.txt"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  TempDir dir_;
};

// A driver message that repeats the password: the mask must still hold.
json Failure(const std::string& state, int native, const std::string& message) {
  return {{"state", state}, {"native", native}, {"message", message}};
}

TEST_F(DmPasswordMaskTest, DmFailures) {
  // kDmPassword with its %41 read as A, so that the scripted driver messages can repeat the
  // decoded form.
  const std::string decoded = "Qz@ss:wArdX";
  struct Case {
    const char* name;
    json script;
    std::string password;
    std::string port;
    bool driver_installed;
    std::string user = "u";
  };
  // Where the script is an empty object no driver error is set up, and the run has to fail on the
  // descriptor, the port or the missing driver. The other scripts fail the connection, the ping
  // "select 1" or the query, and some repeat the password, decoded or raw.
  const Case cases[] = {
      {"every special character breaks the URL", json::object(), kPassword, "1", true},
      {"port not a number", json::object(), kDmPassword, "52a6", true},
      {"colon in the user name", json::object(), kDmPassword, "52a6", true, "u:v"},
      {"colon in the user name, every special character", json::object(), kPassword, "1",
       true, "u:v"},
      {"refused port",
       {{"connect_error", Failure("08001", -70019, "[DM]Network error at 127.0.0.1:1")}},
       kDmPassword,
       "1",
       true},
      {"wrong password, echoed by the driver",
       {{"connect_error",
         Failure("28000", -2501,
                 "[DM]bad login PWD=" + decoded + " raw " + kDmPassword)}},
       kDmPassword,
       "1",
       true},
      {"driver missing", json::object(), kDmPassword, "1", false},
      {"unknown schema, then the query fails",
       {{"statements",
         {{{"sql", "SET schema \"S\""},
           {"error", Failure("42000", -2103, "[DM]no schema S")}},
          {{"sql", "select a"},
           {"error", Failure("42S02", -2106, "[DM]invalid table for " + decoded)}}}}},
       kDmPassword,
       "1",
       true},
      {"broken connection at the ping",
       {{"statements",
         {{{"sql", "select 1"}, {"error", Failure("08S01", -70045, "link down")}}}}},
       kDmPassword,
       "1",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run =
        Run(c.script, c.user, c.password, c.port, c.driver_installed);
    ExpectFailedWithoutPassword(run, c.password);
  }
}

}  // namespace
// A password that is not in the descriptor reaches the DM driver whole,
// whatever it holds ("/", "%" and blanks once broke the connection string),
// and is masked where the driver repeats it.
TEST_F(DmPasswordMaskTest, DmPasswordsFromEverySourceArriveWhole) {
  // "x%41y" must arrive with its %41 and not as "xAy"; the others hold characters that would split
  // or end a part of a URL.
  const std::string passwords[] = {"a/b%c d", "x%41y", "#?@:[]"};
  for (const std::string& password : passwords) {
    for (const SourcedPassword& source : kSources) {
      SCOPED_TRACE(std::string(source.name) + ": " + password);
      std::vector<std::string> args;
      std::vector<std::string> env;
      GivePassword(dir_, source.source, password, args, env);
      // The error belongs to the query, so the driver has already received the password when the
      // run fails.
      const json script = {
          {"statements",
           {{{"sql", "select a"},
             {"error", Failure("42S02", -2106, "[DM]no table for " + password)}}}}};
      const ProcessResult run =
          RunWith(script, "user=u host=127.0.0.1 port=1 database=S", args, env);
      ExpectFailedWithoutPassword(run, password);
      EXPECT_NE(run.err.find("[DM]no table for xxxxx"), std::string::npos) << run.err;
      // The line break right after the password shows that nothing was cut from its end or added
      // to it. This log is written for the test and is not output of the run, so the password may
      // stand in it.
      EXPECT_NE(DriverLog().find(";PWD=" + password + "\n"), std::string::npos) << DriverLog();
    }
  }
}

}  // namespace rowhaul::testing
