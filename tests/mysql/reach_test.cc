// Reaching the fixture server in the other ways a user may choose, through
// the rowhaul binary: its Unix socket, option files (with their precedence
// below the descriptor and the command line), the copy list from a file or
// standard input, and the password from a pipe.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/duckdb_reader.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::testing {
namespace {

using nlohmann::json;

// Has a space and punctuation that descriptors, option files and shells may treat specially, to
// show that each way in passes it on unchanged. It must not contain a single quote, because the
// SQL and the scripts below put it between single quotes.
const std::string kPassword = "r3ach p@ss/w%rd";

class MysqlReachTest : public ::testing::Test {
 protected:
  // OR REPLACE makes the account and its password the same whatever an earlier run left. The grant
  // covers the `mysql` database, which the copies made as this user connect to.
  static void SetUpTestSuite() {
    MariadbClient root;
    ASSERT_TRUE(
        root.Exec({"CREATE OR REPLACE USER 'reach'@'%' IDENTIFIED BY '" + kPassword + "'",
                   "GRANT SELECT ON mysql.* TO 'reach'@'%'"}));
  }

  std::string Port() const { return std::to_string(MariadbPort()); }
  std::string Socket() const { return MariadbDir() + "/mysqld.sock"; }
  std::string Target() const { return dir_.File("who.parquet"); }
  std::string WhoCopy() const {
    return "COPY (SELECT CURRENT_USER() AS who, USER() AS via) TO '" + Target() + "'";
  }

  // The mode is set after writing and does not depend on the umask. The default of 0600 matters,
  // because a file with a password in it is refused when others can read it.
  std::string WriteFile(const std::string& name, const std::string& text,
                        mode_t mode = 0600) {
    const std::string path = dir_.File(name);
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
    return path;
  }

  // Copies with `options`, with HOME set to the test's directory.
  ProcessResult Copy(const std::string& descriptor,
                     const std::vector<std::string>& options) {
    // Who() reads this path after the run, so a file from an earlier case would otherwise be taken
    // for this one's answer.
    std::filesystem::remove(Target());
    // `env` sets HOME and then runs the binary in its place, so ~/.my.cnf means the file of that
    // name in the test's directory, if there is one, and not that of the person running the tests.
    std::vector<std::string> argv = {"env", "HOME=" + dir_.path(), ROWHAUL_BINARY};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(),
                {"--driver=mysql", "--db=" + descriptor, "--copy=" + WhoCopy()});
    return RunProcess(argv);
  }

  // Runs `script` in bash with $ROWHAUL set to the binary and $COPY to the
  // option that copies who the server took the client for.
  ProcessResult Shell(const std::string& script) {
    std::filesystem::remove(Target());
    // The statement travels in a variable because it contains single quotes itself. Scripts write
    // "$COPY" in double quotes and need no further escaping.
    return RunProcess({"bash", "-c", script}, {std::string("ROWHAUL=") + ROWHAUL_BINARY,
                                               "COPY=--copy=" + WhoCopy()});
  }

  // The copied CURRENT_USER() and USER(): the account, and the client's host
  // as the server saw it ("localhost" over the socket).
  std::pair<std::string, std::string> Who() {
    const json rows = ReadWithDuckDb(Target())["rows"];
    // Gives a text that equals no account, so the caller's comparison fails with a readable
    // message and there is no access to a row that is not there.
    if (rows.size() != 1) return {"<no row>", ""};
    return {rows[0][0].get<std::string>(), rows[0][1].get<std::string>()};
  }

  TempDir dir_;
};

// USER() reveals the route taken: the server reports localhost for a client on its socket and the
// address for one that came over TCP.
TEST_F(MysqlReachTest, UnixSocket) {
  struct Case {
    const char* name;
    std::string descriptor;
    std::vector<std::string> options;
    std::string via;  // the client as the server saw it
  };
  const Case cases[] = {
      {"socket, no host",
       "user=root database=mysql",
       {"--socket=" + Socket()},
       "root@localhost"},
      {"socket, host=localhost",
       "host=localhost user=root database=mysql",
       {"--socket", Socket()},
       "root@localhost"},
      // Without --socket a host means TCP, localhost included.
      {"TCP to 127.0.0.1",
       "host=127.0.0.1 port=" + Port() + " user=root database=mysql",
       {},
       "root@127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = Copy(c.descriptor, c.options);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(Who().second, c.via);
  }
  const std::string missing = dir_.File("missing.sock");
  const ProcessResult run = Copy("user=root", {"--socket=" + missing});
  EXPECT_EQ(run.exit_status, 2);
  // Compares the first line alone, as more lines may follow the panic. With no newline at all,
  // find gives npos and the whole text is compared.
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "panic: dial unix " + missing + ": connect: no such file or directory");
  // An address is refused together with --socket, even that of this machine, while the
  // host=localhost case above is accepted.
  const ProcessResult remote = Copy("host=127.0.0.1 user=root", {"--socket=" + Socket()});
  EXPECT_EQ(remote.exit_status, 2);
  EXPECT_TRUE(remote.err.starts_with("panic: invalid value \"" + Socket() +
                                     "\" for --socket: a socket reaches a server on this "
                                     "machine"))
      << remote.err;
}

// Forwards every connection made to [::1]:port() to the fixture server,
// which listens on 127.0.0.1 only.
class Ipv6Relay {
 public:
  // The port is left at 0, so the kernel picks a free one, and getsockname reads it back. The
  // socket listens before the thread starts, so a client that connects straight after construction
  // waits in the queue and is not refused.
  Ipv6Relay() {
    listener_ = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin6_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting the listener down makes the blocked accept fail, which ends the loop in Serve; only
  // then can the join return. A connection still being relayed delays it until Pipe gives up.
  ~Ipv6Relay() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void Serve() {
    // Serves one connection at a time, so a second one waits in the listen queue until the first
    // is closed. A failed accept ends the loop and with it the thread.
    for (int client; (client = ::accept(listener_, nullptr, nullptr)) >= 0;) {
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(MariadbPort()));
      if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        Pipe(client, server);
      }
      ::close(server);
      ::close(client);
    }
  }
  // Copies bytes both ways until either side closes.
  static void Pipe(int a, int b) {
    char buffer[65536];
    while (true) {
      // Ten seconds without traffic in either direction also end the relay, so a silent connection
      // cannot hold up the destructor for good.
      pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (::poll(fds, 2, 10000) <= 0) return;
      for (int side = 0; side < 2; ++side) {
        // poll reports a hang-up or an error even though just POLLIN was asked for. Any event
        // therefore leads to a read, which then returns 0 or less and ends the relay.
        if (fds[side].revents == 0) continue;
        const ssize_t got = ::read(fds[side].fd, buffer, sizeof buffer);
        if (got <= 0) return;
        // 1 - side is the other socket. A write that takes fewer bytes than given ends the
        // connection, since going on would leave a gap in the stream.
        if (::write(fds[1 - side].fd, buffer, static_cast<size_t>(got)) != got) return;
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// host=::1 as the mariadb client takes it: a bare IPv6 address, the port a
// key of its own, in the descriptor or an option file; bracketed works too.
TEST_F(MysqlReachTest, Ipv6Addresses) {
  Ipv6Relay relay;
  const std::string port = std::to_string(relay.port());
  // The matching case has a descriptor with nothing but the database in it, so the address, port
  // and user can come from this file alone.
  const std::string file =
      WriteFile("v6.cnf", "[client]\nhost=::1\nport=" + port + "\nuser=root\n");
  struct Case {
    const char* name;
    std::string descriptor;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"bare, in the descriptor", "host=::1 port=" + port + " user=root", {}},
      {"bracketed, in the descriptor", "host=[::1] port=" + port + " user=root", {}},
      {"bare, in an option file", "database=mysql", {"--defaults-file=" + file}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = Copy(c.descriptor, c.options);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // The relay connects onwards over IPv4, so the host the server sees says nothing about the
    // client's route. Reaching the server through the relay's port is the proof, and the account
    // name confirms the login.
    EXPECT_EQ(Who().first.substr(0, 5), "root@");
  }
}

// Files the client library opens itself are looked at first: a FIFO with no
// writer would keep it waiting for good (the run is bounded here by
// `timeout`, and must end well before), a file where a directory belongs
// and a socket path longer than an address holds are named as such.
TEST_F(MysqlReachTest, ConnectionFilesThatCannotWorkAreRefusedBeforeConnecting) {
  const std::string fifo = dir_.File("fifo.pem");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Fills the other half of an option pair, so that the FIFO is the one thing of the wrong kind.
  // Its content is no certificate, yet the expected message is about the FIFO, so that check has
  // to come first.
  const std::string file = WriteFile("ca.pem", "not a certificate\n");
  // The file name alone has 110 + 5 = 115 characters, more than the 107 a socket address holds, so
  // the case does not depend on how long the temporary directory's path is.
  const std::string long_socket = dir_.File(std::string(110, 's') + ".sock");
  const std::string tcp = "host=127.0.0.1 port=" + Port() + " user=root";
  struct Case {
    const char* name;
    std::string descriptor;
    std::vector<std::string> options;
    std::string panic;
  };
  const Case cases[] = {
      {"--ssl-ca FIFO",
       tcp,
       {"--ssl-ca=" + fifo},
       "invalid value \"" + fifo +
           "\" for --ssl-ca: is a pipe (FIFO), not a regular file"},
      {"--ssl-crl FIFO",
       tcp,
       {"--ssl-ca=" + file, "--ssl-crl=" + fifo},
       "invalid value \"" + fifo +
           "\" for --ssl-crl: is a pipe (FIFO), not a regular file"},
      {"--ssl-cert FIFO",
       tcp,
       {"--ssl-cert=" + fifo, "--ssl-key=" + file},
       "invalid value \"" + fifo +
           "\" for --ssl-cert: is a pipe (FIFO), not a regular file"},
      {"--ssl-key FIFO",
       tcp,
       {"--ssl-cert=" + file, "--ssl-key=" + fifo},
       "invalid value \"" + fifo +
           "\" for --ssl-key: is a pipe (FIFO), not a regular file"},
      {"--ssl-capath file",
       tcp,
       {"--ssl-capath=" + file},
       "invalid value \"" + file +
           "\" for --ssl-capath: is a regular file, not a directory"},
      {"--socket too long",
       "user=root",
       {"--socket=" + long_socket},
       "invalid value \"" + long_socket + "\" for --socket: the path is " +
           std::to_string(long_socket.size()) +
           " bytes long, and a socket address holds at most 107; use a shorter path (a "
           "symlink to the socket, say)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `timeout` ends a hung run after 20 s with a status of its own, 124, which the check for 2
    // below then reports. The tool's own --timeout comes after the binary and is a separate limit.
    std::vector<std::string> argv = {"timeout", "20", ROWHAUL_BINARY, "--timeout=2s"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(),
                {"--driver=mysql", "--db=" + c.descriptor, "--copy=" + WhoCopy()});
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult run = RunProcess(argv);
    // Even the tool's --timeout of 2 s leaves ample room here; a run that hung until `timeout`
    // killed it would not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(run.exit_status, 2) << run.err;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "panic: " + c.panic);
    EXPECT_FALSE(std::filesystem::exists(Target()));
  }
}

TEST_F(MysqlReachTest, OptionFilesBelowTheDescriptorAndTheCommandLine) {
  // The password is quoted because it contains a space. The cases below append to this group or
  // open a new one after it.
  const std::string client = "[client]\nhost = 127.0.0.1\nport = " + Port() +
                             "\nuser = reach\npassword = \"" + kPassword + "\"\n";
  const std::string defaults = WriteFile("defaults.cnf", client + "database = mysql\n");
  // [rowhaul] stands after [client], so its port of 1 takes the place of the working one. One case
  // expects the refused connection this causes, another gives the right port in the descriptor to
  // show that it wins.
  const std::string wrong_port =
      WriteFile("wrong-port.cnf", client + "[rowhaul]\nport=1\n");
  const std::string open = WriteFile("open.cnf", client, 0644);
  const std::string requires_tls = WriteFile("tls.cnf", client + "ssl-mode = REQUIRED\n");
  // Lies in the HOME of each case here, yet matters only with --defaults-extra-file, where it is
  // read last and replaces the user and the password. The case without options must fail for lack
  // of a user name, although this file has one.
  WriteFile(".my.cnf", "[client]\nuser=root\npassword=\"\"\n");
  const std::string extra = WriteFile("extra.cnf", client);
  const std::string socket_file =
      WriteFile("socket.cnf", "[client]\nuser=root\nsocket=" + Socket() + "\n");
  struct Case {
    const char* name;
    std::string descriptor;
    std::vector<std::string> options;
    // Serves as both outcomes: a value starting with "panic: " expects status 2 and that start of
    // the output, any other a successful copy as that user.
    std::string who;  // CURRENT_USER(); or the start of the panic line
  };
  const Case cases[] = {
      {"all from the file", "database=mysql", {"--defaults-file=" + defaults}, "reach@%"},
      {"the descriptor over the file",
       "port=" + Port() + " database=mysql",
       {"--defaults-file=" + wrong_port},
       "reach@%"},
      {"the file's later group",
       "database=mysql",
       {"--defaults-file=" + wrong_port},
       "panic: dial tcp 127.0.0.1:1: connect: connection refused"},
      {"the descriptor's password over the file's",
       "database=mysql password=wrong",
       {"--defaults-file=" + defaults},
       "panic: Error 1045 (28000): Access denied for user 'reach'"},
      {"the command line over the file",
       "database=mysql",
       {"--defaults-file=" + requires_tls, "--ssl-mode=DISABLED"},
       "reach@%"},
      {"the file's TLS mode",
       "database=mysql",
       {"--defaults-file=" + requires_tls},
       "panic: tls: the server at 127.0.0.1:" + Port() + " does not offer TLS"},
      {"a password file others can read",
       "database=mysql",
       {"--defaults-file=" + open},
       "panic: option file \"" + open +
           "\": holds a password, and its permissions 0644 are "
           "too open"},
      // The extra file comes before ~/.my.cnf, which names root.
      {"~/.my.cnf after the extra file",
       "database=mysql",
       {"--defaults-extra-file=" + extra},
       "root@127.0.0.1"},
      {"the file's socket",
       "database=mysql",
       {"--defaults-file=" + socket_file},
       "root@localhost"},
      {"no option file unless asked",
       "host=127.0.0.1 database=mysql",
       {},
       "panic: empty user name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = Copy(c.descriptor, c.options);
    if (c.who.starts_with("panic: ")) {
      EXPECT_EQ(run.exit_status, 2);
      EXPECT_TRUE(run.err.starts_with(c.who)) << run.err;
      EXPECT_FALSE(std::filesystem::exists(Target()));
      continue;
    }
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const auto [who, via] = Who();
    EXPECT_TRUE(who == c.who || via == c.who) << who << " " << via;
  }
}

TEST_F(MysqlReachTest, CopyListFromAFileOrStandardInput) {
  const std::string first = dir_.File("first.parquet");
  const std::string second = dir_.File("second.parquet");
  // Has a blank line between the statements, line breaks inside the second and a semicolon after
  // the last. None of them may count as another statement or upset the split.
  const std::string list = "COPY (SELECT 1 AS one) TO '" + first +
                           "';\n\nCOPY (\n  SELECT 'x' AS "
                           "letter\n) TO '" +
                           second + "';\n";
  const std::string list_file = WriteFile("copies.sql", list);
  const std::string db =
      "--db=host=127.0.0.1 port=" + Port() + " user=root database=mysql";
  // The same list by path, by redirected input and through a pipe, the last with the option's
  // value as a separate argument. The --db text has spaces in it, hence the single quotes around
  // it.
  for (const std::string& script :
       {"\"$ROWHAUL\" --driver=mysql '" + db + "' --copy-file='" + list_file + "'",
        "\"$ROWHAUL\" --driver=mysql '" + db + "' --copy-file=- < '" + list_file + "'",
        "cat '" + list_file + "' | \"$ROWHAUL\" --driver=mysql '" + db +
            "' --copy-file -"}) {
    SCOPED_TRACE(script);
    std::filesystem::remove(first);
    std::filesystem::remove(second);
    const ProcessResult run = Shell(script);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(ReadWithDuckDb(first)["rows"], json::parse(R"([[1]])"));
    EXPECT_EQ(ReadWithDuckDb(second)["rows"], json::parse(R"([["x"]])"));
  }

  // Holds separators and blanks alone, so it counts as having no statement, which is an error and
  // not a run with nothing to do.
  const std::string empty = WriteFile("empty.sql", " ;\n ; ");
  // The first statement is valid and the second is not. The message has to give the number 2 and
  // quote the text with its leading newline escaped.
  const std::string bad = WriteFile("bad.sql", "COPY (SELECT 1) TO 'a';\nSELECT 2");
  struct Case {
    std::vector<std::string> options;
    std::string panic;
  };
  const Case cases[] = {
      {{"--copy-file=" + empty},
       "panic: copy file \"" + empty +
           "\": holds no copy statement\n"
           "\nrowhaul stopped before copying\n\tstep: read copy list\n"},
      {{"--copy-file=" + dir_.File("none.sql")},
       "panic: copy file \"" + dir_.File("none.sql") + "\": No such file or directory\n"},
      {{"--copy-file=" + bad},
       "panic: invalid copy statement 2: \"\\nSELECT 2\": expected COPY (query) TO "
       "'path'\n"},
      {{"--copy-file=" + list_file, "--copy=COPY (SELECT 1) TO 'x'"},
       "panic: invalid value \"" + list_file +
           "\" for --copy-file: --copy holds the copy "
           "statements already; give them in one of the two\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panic);
    std::vector<std::string> args = {"--driver=mysql", db};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult run = RunRowhaul(args);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err.substr(0, c.panic.size()), c.panic);
  }
  // Neither: the help, as for any missing required option.
  const ProcessResult neither = RunRowhaul({"--driver=mysql", db});
  // A missing option gives status 1 and the usage text on standard output, unlike a wrong value,
  // which gives status 2 and a panic on standard error.
  EXPECT_EQ(neither.exit_status, 1);
  EXPECT_TRUE(neither.out.starts_with("rowhaul 1.0.0.\nUsage:")) << neither.out;
}

// A pipe hands out its bytes once, so opening or reading the source a second time would find
// nothing or wait. A successful login as this user shows that one pass was enough.
TEST_F(MysqlReachTest, PasswordFromAPipeReadOnce) {
  const std::string db =
      "--db=host=127.0.0.1 port=" + Port() + " user=reach database=mysql";
  const std::string fifo = dir_.File("password.fifo");
  // Ends with a space so that each script can append its own form of --password-file.
  const std::string run = "\"$ROWHAUL\" --driver=mysql '" + db + "' \"$COPY\" ";
  // The writer of the named FIFO starts 0.2 s late, so the reader has to wait for it. The script
  // for standard input sends a second line, which must not become part of the password.
  for (const std::string& script : {
           // A named FIFO, its writer started after the reader.
           "mkfifo '" + fifo + "'; (sleep 0.2; printf '%s\\n' '" + kPassword + "' > '" +
               fifo + "') & " + run + "--password-file='" + fifo + "'",
           // A process substitution.
           run + "--password-file=<(printf '%s\\n' '" + kPassword + "')",
           // Standard input.
           "printf '%s\\nnext line\\n' '" + kPassword + "' | " + run +
               "--password-file=/dev/stdin",
       }) {
    SCOPED_TRACE(script);
    // The first script makes the FIFO itself, and mkfifo fails if the path already exists.
    std::filesystem::remove(fifo);
    const ProcessResult result = Shell(script);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(Who().first, "reach@%");
  }

  // Text on the second line must not stand in for the empty first line: the run has to stop and
  // say that there is no password.
  const std::string empty = WriteFile("empty-password", "\nsecond line\n");
  const std::string password = WriteFile("password", kPassword + "\n");
  struct Case {
    std::string script;
    std::string panic;
  };
  // The last script strips "--copy=" from $COPY to get the bare statement and pipes it in as the
  // list. Standard input can serve one purpose only, so asking for the password from it as well is
  // refused.
  const Case cases[] = {
      {run + "--password-file='" + empty + "'",
       "panic: password file \"" + empty +
           "\": no password: its first line is empty (the "
           "password is the first line)\n\nrowhaul stopped before copying\n\tstep: "
           "connect\n"},
      {"printf '' | " + run + "--password-file=/dev/stdin",
       "panic: password file \"/dev/stdin\": no password: its first line is empty"},
      {"\"$ROWHAUL\" --driver=mysql '" + db + " password=x' \"$COPY\" --password-file='" +
           password + "'",
       "panic: invalid value \"" + password +
           "\" for --password-file: the --db descriptor "
           "holds a password too; give the password in one place\n"},
      {"echo \"${COPY#--copy=}\" | \"$ROWHAUL\" --driver=mysql '" + db +
           "' --copy-file=- --password-file=/dev/stdin",
       "panic: invalid value \"/dev/stdin\" for --password-file: --copy-file=- reads the "
       "copy "
       "list from standard input, so the password cannot come from there too\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ProcessResult result = Shell(c.script);
    EXPECT_EQ(result.exit_status, 2);
    // Compares as much of the output as the case spells out. The first case goes on to the line
    // that names the step, while the second stops within the message.
    EXPECT_EQ(result.err.substr(0, c.panic.size()), c.panic);
  }
}

}  // namespace
}  // namespace rowhaul::testing
