// The opt-in options against the fixture server, through the rowhaul
// binary: credentials off the command line, codecs and atomic targets.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/duckdb_reader.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

// POSIX leaves the declaration of this variable to the program. StartRowhaul hands it to
// posix_spawn so that the run it starts inherits this process's environment.
extern char** environ;

namespace rowhaul::testing {
namespace {

using nlohmann::json;

// Puts the case's own options before the three that make up the connection and the copy. `options`
// is taken by value, so the insertion below never changes the table of cases a caller loops over.
ProcessResult Copy(const std::string& descriptor, const std::string& copy,
                   std::vector<std::string> options = {},
                   const std::vector<std::string>& env = {}) {
  options.insert(options.end(), {"--driver=mysql", "--db=" + descriptor, "--copy=" + copy});
  return RunRowhaul(options, env);
}

// The account has its own password, with a space, an '@' and an '=' in it, so a source that split
// or trimmed the value would fail to log in. CURRENT_USER() in the copied row then tells which
// account the server accepted.
TEST(MysqlOptionsTest, PasswordFromFileOrEnvironment) {
  MariadbClient root;
  // OR REPLACE resets an account left by an earlier run, so its password is known to be the one
  // used below.
  ASSERT_TRUE(root.Exec({"CREATE OR REPLACE USER 'opt_user'@'%' IDENTIFIED BY 'p@ss w=rd'",
                         "GRANT SELECT ON mysql.* TO 'opt_user'@'%'"}));
  TempDir dir;
  const std::string file = dir.File("password");
  // The newline at the end is not part of the password: the login works only if the reader drops
  // it. The unnamed stream is closed at the end of this statement, so the bytes are in the file
  // before any run starts.
  std::ofstream(file) << "p@ss w=rd\n";
  chmod(file.c_str(), 0600);
  const std::string open_file = dir.File("open-password");
  std::ofstream(open_file) << "p@ss w=rd\n";
  chmod(open_file.c_str(), 0644);
  const std::string descriptor =
      "host=127.0.0.1 port=" + std::to_string(MariadbPort()) + " user=opt_user database=mysql";
  const std::string target = dir.File("who.parquet");
  const std::string copy = "COPY (SELECT CURRENT_USER() AS who) TO '" + target + "'";
  // The first case sets a wrong password in the environment, so its success shows that the file
  // wins. The "others can read" case does the reverse: the right password in the environment must
  // not rescue a file that is refused.
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> env;
    std::string panic;  // empty: the copy succeeds
  } cases[] = {
      {"file", {"--password-file=" + file}, {"ROWHAUL_PASSWORD=wrong"}, ""},
      {"file as a separate value", {"-password-file", file}, {}, ""},
      {"environment", {}, {"ROWHAUL_PASSWORD=p@ss w=rd"}, ""},
      {"file others can read",
       {"--password-file=" + open_file},
       {"ROWHAUL_PASSWORD=p@ss w=rd"},
       "panic: password file \"" + open_file +
           "\": permissions 0644 are too open; it must not be accessible by group or "
           "others (chmod 600)\n"},
      {"no password at all", {}, {}, "panic: Error 1045 (28000): Access denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the file of an earlier successful case could pass for the output of this one,
    // and the check that a failed run leaves no target would fail. Removing a path that does not
    // exist is no error.
    std::filesystem::remove(target);
    const ProcessResult run = Copy(descriptor, copy, c.options, c.env);
    if (c.panic.empty()) {
      ASSERT_EQ(run.exit_status, 0) << run.err;
      EXPECT_EQ(ReadWithDuckDb(target)["rows"], json::parse(R"([["opt_user@%"]])"));
    } else {
      EXPECT_EQ(run.exit_status, 2);
      // Compares just the start of standard error, because the server's message goes on after
      // "Access denied". An output shorter than the expected text gives a shorter substring, which
      // fails the comparison without throwing.
      EXPECT_EQ(run.err.substr(0, c.panic.size()), c.panic) << run.err;
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
}

// Option files as the mariadb client reads them: files others may write
// skipped, the security keys honoured or refused, waits and values bounded,
// and --db left out when a file says where to connect.
TEST(MysqlOptionsTest, OptionFilesReadAsTheClientReadsThem) {
  TempDir dir;
  // Writes `text` byte for byte and sets the mode with chmod, which ignores the umask. Creating
  // the file with mode 0666 would not do: under a umask of 022 it would end up 0644, no longer
  // world-writable.
  const auto write = [&dir](const std::string& name, const std::string& text,
                            mode_t mode = 0600) {
    const std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
    return path;
  };
  const std::string port = std::to_string(MariadbPort());
  const std::string client =
      "[client]\nhost=127.0.0.1\nport=" + port + "\nuser=root\ndatabase=mysql\n";
  const std::string full = write("full.cnf", client);
  // Were this file read, its ssl-mode would make the run fail, as the server offers no TLS. An
  // exit status of 0 therefore shows that it was skipped.
  const std::string world_writable =
      write("world.cnf", "[rowhaul]\nssl-mode=REQUIRED\nhost=elsewhere.invalid\n", 0666);
  const std::string ssl = write("ssl.cnf", client + "ssl\n");
  const std::string ssl_mariadb =
      write("ssl-mariadb.cnf", client + "[client-mariadb]\nssl=1\n");
  // The socket named here does not exist, and a client given host=localhost would normally try it.
  // The copy can succeed only if protocol=tcp sends it to the port instead.
  const std::string tcp = write(
      "tcp.cnf", "[client]\nhost=localhost\nport=" + port +
                     "\nuser=root\ndatabase=mysql\nsocket=" + dir.File("none.sock") +
                     "\nprotocol=tcp\n");
  const std::string bad_port = write("port.cnf", "[client]\nuser=root\nport=abc\n");
  // The explicit length keeps the bytes after the NUL: 10 for "database=x", 1 for the NUL, 4 for
  // "junk" and 1 for the newline make 16. Built from the literal alone, the string would end at
  // the NUL.
  const std::string nul =
      write("nul.cnf", client + std::string("database=x\0junk\n", 16));
  const std::string crlpath =
      write("crlpath.cnf", client + "ssl-crlpath=" + dir.path() + "\n");
  const std::string fifo = dir.File("fifo");
  // Opening a FIFO to read blocks until some process opens it to write. No process does here, so
  // the two cases that use it end only through --timeout.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string target = dir.File("who.parquet");
  const std::string copy = "--copy=COPY (SELECT USER() AS via) TO '" + target + "'";
  // Keeps a ~/.my.cnf of whoever runs the tests out of the result. The temporary directory has no
  // such file, so the case without options finds no option file to use.
  const std::string home = "HOME=" + dir.path();
  const std::string full_descriptor = "--db=" + MariadbDescriptor("root", "", "mysql");
  const struct {
    const char* name;
    std::vector<std::string> options;
    // An empty string means one of two things: on success standard error must be empty, while on
    // failure nothing is checked about it. The case without --db or a file relies on the second
    // and tests just its exit status of 1.
    std::string err;  // the start of standard error
    int exit_status;
  } cases[] = {
      {"--db left out, the file says it all", {"--defaults-file=" + full}, "", 0},
      {"--db left out, the extra file says it all",
       {"--defaults-extra-file=" + full},
       "",
       0},
      {"--db left out without an option file", {}, "", 1},
      {"a world-writable file is skipped",
       {full_descriptor, "--defaults-file=" + world_writable},
       "World-writable config file '" + world_writable + "' is ignored\n",
       0},
      {"ssl in [client] asks for TLS",
       {"--defaults-file=" + ssl},
       "panic: tls: the server at 127.0.0.1:" + port + " does not offer TLS",
       2},
      {"ssl in [client-mariadb] asks for TLS",
       {"--defaults-file=" + ssl_mariadb},
       "panic: tls: the server at 127.0.0.1:" + port + " does not offer TLS",
       2},
      {"protocol=tcp leaves the socket aside", {"--defaults-file=" + tcp}, "", 0},
      {"a revocation folder is refused",
       {"--defaults-file=" + crlpath},
       "panic: ssl-crlpath in option file \"" + crlpath +
           "\" (line 6): a security setting this tool cannot honour",
       2},
      {"a port that is no number",
       {"--db=host=127.0.0.1", "--defaults-file=" + bad_port},
       "panic: invalid value \"abc\" for port in option file \"" + bad_port +
           "\" (line 3): want a port number from 0 to 65535",
       2},
      {"a NUL byte in a value",
       {"--defaults-file=" + nul},
       "panic: option file \"" + nul + "\": line 6: holds a NUL byte",
       2},
      {"an option file from a pipe nobody writes",
       {"--defaults-file=" + fifo, "--timeout=1s"},
       "panic: option file \"" + fifo +
           "\": a pipe (FIFO) that no writer opened within 1s (--timeout)",
       2},
      {"a password file from a pipe nobody writes",
       {"--defaults-file=" + full, "--password-file=" + fifo, "--timeout=1s"},
       "panic: password file \"" + fifo +
           "\": a pipe (FIFO) that no writer opened within 1s (--timeout)",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(target);
    // --db is not added here, unlike in Copy, because most cases leave it out on purpose; those
    // that need it carry it in their options.
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--driver=mysql", copy});
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult run = RunRowhaul(args, {home});
    // Leaves wide room above the one second that the FIFO cases ask for, so a slow machine does
    // not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    // A prefix check, which an empty expectation passes whatever was printed. The exact comparison
    // for successful runs comes further down.
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
    if (c.exit_status != 0) {
      EXPECT_FALSE(std::filesystem::exists(target));
      continue;
    }
    // On success the whole output must match, so the notice about the skipped file may not be
    // followed by anything else.
    EXPECT_EQ(run.err, c.err);
    const json rows = ReadWithDuckDb(target)["rows"];
    ASSERT_EQ(rows.size(), 1u);
    // USER() ends in the host as the server sees it, which depends on the way in, so just the
    // account name is compared.
    EXPECT_TRUE(rows[0][0].get<std::string>().starts_with("root@")) << rows;
  }
}

// Gives one option as two arguments with two dashes and the other with one dash and '=', so both
// spellings are covered along with the codec.
TEST(MysqlOptionsTest, CodecChosenOnTheCommandLine) {
  TempDir dir;
  const std::string target = dir.File("zstd.parquet");
  const ProcessResult run = Copy(
      MariadbDescriptor("root", "", "mysql"),
      "COPY (SELECT CAST(seq AS SIGNED) AS id, CONCAT('label ', seq % 97) AS label FROM seq_1_to_20000) TO '" +
          target + "'",
      {"--compression", "zstd", "-compression-level=7"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // string_agg over the distinct codecs of the column chunks gives exactly "ZSTD" only if no chunk
  // used another one. The ids 1 to 20000 add up to 20000 * 20001 / 2 = 200010000, and seq % 97
  // gives 97 labels.
  const json result = QueryDuckDb(
      "SELECT (SELECT string_agg(DISTINCT compression) FROM parquet_metadata('" + target +
      "')), count(*)::VARCHAR, sum(id)::VARCHAR, count(DISTINCT label)::VARCHAR FROM "
      "read_parquet('" + target + "')");
  // A null result stands for a query that gave nothing to read. Indexing a null const json value
  // by key throws, so the test stops here with a plain failure first.
  ASSERT_FALSE(result.is_null());
  EXPECT_EQ(result["rows"][0], json::parse(R"(["ZSTD", "20000", "200010000", "97"])"));
}

TEST(MysqlOptionsTest, ProgressEndsEachCopyWithASummaryLine) {
  TempDir dir;
  const std::string first = dir.File("first.parquet");
  const std::string second = dir.File("second.parquet");
  // Two statements in one --copy, separated by a semicolon. The second selects no rows, yet it
  // must still produce a readable file and a summary line of its own.
  const std::string copy = "COPY (SELECT CAST(seq AS SIGNED) AS id FROM seq_1_to_3000) TO '" +
                           first + "';COPY (SELECT 'x' AS a LIMIT 0) TO '" + second + "'";
  const ProcessResult quiet = Copy(MariadbDescriptor("root", "", "mysql"), copy);
  ASSERT_EQ(quiet.exit_status, 0) << quiet.err;
  // Without --progress a successful run prints nothing on standard error, which is what makes the
  // exact match on the second run's output meaningful.
  EXPECT_EQ(quiet.err, "");

  const ProcessResult run = Copy(MariadbDescriptor("root", "", "mysql"), copy, {"--progress"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // regex_match has to cover the whole of standard error, so an extra line, a missing one or the
  // two in the other order fails. The groups catch the byte counts, which are compared with the
  // sizes on disk.
  const std::regex summary(
      "copy 1 done: \"" + first + "\", 3000 rows, ([0-9]+) bytes, [0-9]+\\.[0-9] s\n"
      "copy 2 done: \"" + second + "\", 0 rows, ([0-9]+) bytes, [0-9]+\\.[0-9] s\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(run.err, match, summary)) << run.err;
  EXPECT_EQ(match[1].str(), std::to_string(std::filesystem::file_size(first)));
  EXPECT_EQ(match[2].str(), std::to_string(std::filesystem::file_size(second)));
  EXPECT_EQ(QueryDuckDb("SELECT count(*)::VARCHAR FROM read_parquet('" + first + "')")["rows"],
            json::parse(R"([["3000"]])"));
  EXPECT_EQ(ReadWithDuckDb(second)["rows"].size(), 0u);
}

// 25000 rows at no more than 10000 a file need three files, and {part} in the target becomes the
// numbers 00000 to 00002.
TEST(MysqlOptionsTest, SplitIntoAtomicPartsListedInTheSummary) {
  TempDir dir;
  const std::string target = dir.File("{part}-orders.parquet");
  const ProcessResult run = Copy(
      MariadbDescriptor("root", "", "mysql"),
      "COPY (SELECT CAST(seq AS SIGNED) AS id, CONCAT('n', seq) AS name FROM seq_1_to_25000) "
      "TO '" + target + "'",
      {"--max-rows-per-file=10000", "--atomic", "--progress"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Builds the list as the summary prints it: each path in quotes, one space between them, and the
  // row count of the parts together after the last.
  std::string parts;
  for (const char* name :
       {"00000-orders.parquet", "00001-orders.parquet", "00002-orders.parquet"}) {
    if (!parts.empty()) parts += ' ';
    parts += '"';
    parts += dir.File(name);
    parts += '"';
  }
  parts += ", 25000 rows";
  EXPECT_NE(run.err.find("copy 1 done: " + parts), std::string::npos) << run.err;
  // The folder must hold exactly these names, which also shows that --atomic left no temporary
  // file behind.
  EXPECT_EQ(DirectoryNames(dir.path()),
            (std::vector<std::string>{"00000-orders.parquet", "00001-orders.parquet",
                                      "00002-orders.parquet"}));
  // The ids add up to 25000 * 25001 / 2 = 312512500. max(name) compares text, not numbers, so
  // "n9999" comes after "n25000".
  const json all = QueryDuckDb(
      "SELECT count(*)::VARCHAR, sum(id)::VARCHAR, max(name) FROM read_parquet('" +
      dir.path() + "/*-orders.parquet')");
  ASSERT_FALSE(all.is_null());
  EXPECT_EQ(all["rows"][0], json::parse(R"(["25000", "312512500", "n9999"])"));
}

// A server stopped by SIGSTOP answers nothing; --timeout ends the wait, at
// connection time and in mid-result, with a message saying so.
TEST(MysqlOptionsTest, TimeoutEndsTheWaitForAStoppedServer) {
  TempDir dir;
  // This test stops the server process, which would stall other tests that talk to the shared
  // fixture, so it starts one of its own.
  PrivateMariadb server(dir.path() + "/server");
  ASSERT_TRUE(server.started());
  const std::string descriptor =
      "host=127.0.0.1 port=" + std::to_string(server.port()) + " user=root database=mysql";
  const std::string target = dir.File("rows.parquet");
  using Clock = std::chrono::steady_clock;

  // Mid-result: the server stops once rows are streaming.
  ProcessResult run;
  const Clock::time_point start = Clock::now();
  // The copy runs in a thread because this one has to stop the server meanwhile. `run` belongs to
  // the thread until join() returns; reading it earlier would be a data race.
  std::thread copier([&] {
    run = Copy(descriptor,
               "COPY (SELECT seq, REPEAT('z', 50) AS pad FROM seq_1_to_1000000000) TO '" +
                   target + "'",
               {"--timeout=2s"});
  });
  // The target's appearance is the sign that the copy is under way. The loop gives it up to 600 *
  // 50 ms = 30 s, and the pause after it lets rows start to flow, so that the timeout falls in the
  // result and not in the connecting.
  for (int i = 0; i < 600 && !std::filesystem::exists(target); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  const Clock::time_point stopped = Clock::now();
  copier.join();
  const auto waited = Clock::now() - stopped;
  // Wakes the server before the checks, so a failed one does not leave it stopped. The second half
  // also needs a server that was running.
  kill(server.pid(), SIGCONT);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.err.find("panic: timeout: the server sent nothing for 2s while reading rows"),
            std::string::npos) << run.err;
  // The lower limit is under the 2 s asked for because the wait counts from the last bytes
  // received, which may come a little before `stopped` is taken.
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));

  // Connecting: the server is stopped before the run starts.
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  const Clock::time_point connect_start = Clock::now();
  // The kernel completes the TCP handshake for a stopped process that listens, so the connection
  // opens and the client then waits for a greeting that never comes. That is why a timeout is
  // expected and not a refused connection.
  const ProcessResult refused =
      Copy(descriptor, "COPY (SELECT 1) TO '" + dir.File("one.parquet") + "'", {"-timeout", "1s"});
  const auto connect_waited = Clock::now() - connect_start;
  kill(server.pid(), SIGCONT);
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_NE(refused.err.find("panic: timeout: the server sent nothing for 1s while connecting"),
            std::string::npos) << refused.err;
  EXPECT_LT(connect_waited, std::chrono::seconds(15));
  EXPECT_FALSE(std::filesystem::exists(dir.File("one.parquet")));
}

// --consistent takes the global read lock, which the server grants only
// once running writes end; meanwhile every writer waits behind it. A wait
// that outlasts --timeout says so, instead of "invalid connection".
TEST(MysqlOptionsTest, TimeoutWaitingForTheSnapshotLockSaysWhatItBlocked) {
  MariadbClient root;
  ASSERT_TRUE(
      root.Exec({"CREATE DATABASE IF NOT EXISTS opt_db",
                 "CREATE OR REPLACE TABLE opt_db.slow (id INT PRIMARY KEY) ENGINE=InnoDB",
                 "INSERT INTO opt_db.slow VALUES (1)"}));
  // A write that runs for 4 s, started before the copy asks for the lock.
  std::thread writer([] {
    MariadbClient slow;
    slow.Exec({"UPDATE opt_db.slow SET id = id WHERE SLEEP(4) = 0"});
  });
  // Gives the UPDATE time to begin. If the copy asked first, the lock would be granted at once and
  // nothing would time out.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run = RunRowhaul(
      {"--driver=mysql", "--consistent", "--timeout=1s",
       "--db=host=127.0.0.1 port=" + std::to_string(MariadbPort()) +
           " user=root database=opt_db",
       "--copy=COPY (SELECT * FROM slow) TO '" + dir.File("slow.parquet") + "'"});
  // Taken before the join, which would add the rest of the writer's four seconds to the measured
  // time.
  const auto waited = std::chrono::steady_clock::now() - start;
  writer.join();
  EXPECT_EQ(run.exit_status, 2);
  // The UPDATE has run for about 0.5 s when the clock starts and so ends about 3.5 s after it.
  // Finishing sooner shows that the run gave up by itself and did not get the lock after all.
  EXPECT_LT(waited, std::chrono::milliseconds(3500));
  EXPECT_NE(
      run.err.find("panic: consistent snapshot: FLUSH TABLES WITH READ LOCK: timeout: "
                   "the server did not grant the lock within 1s"),
      std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("writers on the server were blocked behind it until then"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("slow.parquet")));
}

TEST(MysqlOptionsTest, JobsGiveTheSameBytesAndStopAtTheFirstFailure) {
  TempDir dir;
  const std::string descriptor = MariadbDescriptor("root", "", "mysql");
  // The statements differ in size and column types, so with three jobs they may finish in another
  // order than listed. The output must not depend on that.
  const std::vector<std::string> queries = {
      "SELECT CAST(seq AS SIGNED) AS id, CONCAT('a', seq % 13) AS tag FROM seq_1_to_30000",
      "SELECT CAST(seq AS SIGNED) AS id FROM seq_1_to_10",
      "SELECT seq * 0.5 AS half, REPEAT('x', seq % 40) AS pad FROM seq_1_to_20000",
      "SELECT 'only' AS word",
      "SELECT CAST(seq AS SIGNED) AS n FROM seq_1_to_5000"};
  std::string copy;
  for (size_t i = 0; i < queries.size(); ++i) {
    copy += "COPY (" + queries[i] + ") TO '" + dir.File(std::to_string(i) + ".parquet") + "';";
  }
  const ProcessResult alone = Copy(descriptor, copy);
  ASSERT_EQ(alone.exit_status, 0) << alone.err;
  std::vector<std::string> expected;
  for (size_t i = 0; i < queries.size(); ++i) {
    // Keeps the bytes in memory and removes the file, so the parallel run cannot be compared with
    // a leftover of the first.
    expected.push_back(ReadFile(dir.File(std::to_string(i) + ".parquet")));
    std::filesystem::remove(dir.File(std::to_string(i) + ".parquet"));
  }
  const ProcessResult parallel = Copy(descriptor, copy, {"--jobs=3"});
  ASSERT_EQ(parallel.exit_status, 0) << parallel.err;
  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ReadFile(dir.File(std::to_string(i) + ".parquet")), expected[i]);
  }
  const json counts = QueryDuckDb("SELECT count(*)::VARCHAR FROM read_parquet('" +
                                  dir.File("0.parquet") + "')");
  ASSERT_FALSE(counts.is_null());
  // Equal bytes alone would also hold for two equally wrong files, so the row count of the first
  // one is checked as well.
  EXPECT_EQ(counts["rows"][0][0], "30000");

  // Statement 2 fails after a second; statement 1 has finished by then and
  // statement 3, endless, is stopped.
  const std::string small = dir.File("small.parquet");
  const std::string endless = dir.File("endless.parquet");
  const auto start = std::chrono::steady_clock::now();
  // SLEEP(1) returns 0, so IF picks the subquery after a second, and its two rows where one is
  // allowed cause the error. Three jobs let the first three statements run side by side.
  const ProcessResult failed = Copy(
      descriptor,
      "COPY (SELECT CAST(seq AS SIGNED) AS id FROM seq_1_to_100) TO '" + small + "';" +
          "COPY (SELECT IF(SLEEP(1) = 0, (SELECT seq FROM seq_1_to_2), 1) AS x) TO '" +
          dir.File("failing.parquet") + "';" +
          "COPY (SELECT seq, REPEAT('z', 50) AS pad FROM seq_1_to_1000000000) TO '" + endless +
          "';COPY (SELECT 1 AS last) TO '" + dir.File("last.parquet") + "'",
      {"--jobs", "3"});
  // A billion rows would take far longer than this, so the limit holds only if the failure stops
  // the third statement.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(failed.exit_status, 2);
  // rfind with position 0 can match at the very start only, so this means "begins with" and does
  // not search the rest of the text.
  EXPECT_EQ(failed.err.rfind("panic: Error 1242 (21000): Subquery returns more than 1 row\n", 0),
            0u) << failed.err;
  EXPECT_NE(failed.err.find("rowhaul stopped in copy statement 2\n"), std::string::npos)
      << failed.err;
  EXPECT_EQ(QueryDuckDb("SELECT sum(id)::VARCHAR FROM read_parquet('" + small + "')")["rows"],
            json::parse(R"([["5050"]])"));
  // A copy that was cut short must not pass for a complete Parquet file: DuckDB has to report an
  // error for this path.
  EXPECT_NE(DuckDbReadError(endless), "");
}

// Starts rowhaul without waiting for it; returns its pid.
pid_t StartRowhaul(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ROWHAUL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // The pointers lead into the strings of `argv`, so they are taken once that vector is complete:
  // growing it later could move the strings and leave the pointers dangling.
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both outputs go to /dev/null, since nobody reads them here and a full pipe would block the run
  // in the middle of the copy.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns an error number, and after a failure the value in `pid` is not to be
  // relied on, so it is set back to -1.
  if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Whether run `pid` has opened its new file beside `target`: a temporary
// name in the folder, or an unnamed file there, which /proc shows as
// "FOLDER/#INODE (deleted)".
bool NewFileOpen(pid_t pid, const std::string& folder, const std::string& target) {
  // The caller's folder already holds the target, so a second name means a temporary file. With no
  // target there beforehand, this count would be off by one.
  if (DirectoryNames(folder).size() > 1) return true;
  // With an error code, a process that has ended gives an empty listing and a descriptor closed
  // meanwhile gives an empty link. The throwing forms would end the test on this ordinary race.
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string link = std::filesystem::read_symlink(entry.path(), error).string();
    // A link such as "FOLDER/#123 (deleted)" counts, whereas the target itself, if the run has it
    // open, does not.
    if (link.starts_with(folder + "/") && link != target) return true;
  }
  return false;
}

TEST(MysqlOptionsTest, AtomicTargetSurvivesSigtermAndFailureMidCopy) {
  TempDir dir;
  const std::string target = dir.File("orders.parquet");
  const std::string descriptor = MariadbDescriptor("root", "", "mysql");
  // Stands for a file from an earlier run. The failed and the interrupted copies must leave these
  // bytes as they are.
  std::ofstream(target) << "earlier content";

  // A server error after many rows have streamed.
  const ProcessResult failed = Copy(
      descriptor,
      "COPY (SELECT IF(seq < 150000, seq, (SELECT seq FROM seq_1_to_2)) AS id FROM "
      "seq_1_to_200000) TO '" + target + "'",
      {"--atomic"});
  EXPECT_EQ(failed.exit_status, 2);
  EXPECT_NE(failed.err.find("panic: Error 1242 (21000): Subquery returns more than 1 row"),
            std::string::npos) << failed.err;
  EXPECT_EQ(ReadFile(target), "earlier content");
  EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"orders.parquet"});

  // SIGTERM while rows stream into the temporary file.
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    const pid_t pid = StartRowhaul(
        {"--atomic", "--driver=mysql", "--db=" + descriptor,
         "--copy=COPY (SELECT seq, REPEAT('z', 50) AS pad FROM seq_1_to_1000000000) TO '" +
             target + "'"});
    // Has to stop the test on a failed start: kill with a pid of -1 would signal every process
    // this user may signal.
    ASSERT_GT(pid, 0);
    bool temporary_seen = false;
    for (int i = 0; i < 600 && !temporary_seen; ++i) {
      temporary_seen = NewFileOpen(pid, dir.path(), target);
      if (!temporary_seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Lets rows reach the new file, so that the signal interrupts real writing and not just the
    // opening.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, signal_number);
    int status = 0;
    // Waits for the end of the run before looking at the folder, as any clean-up on a signal
    // happens before the process is gone. It also reaps the child.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(temporary_seen);
    // The run has to die of the signal itself. An ordinary exit, even with a non-zero status,
    // would hide from the calling shell or supervisor that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(ReadFile(target), "earlier content");
    EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"orders.parquet"});
  }

  // A complete copy replaces the target.
  const ProcessResult done = Copy(
      descriptor, "COPY (SELECT CAST(seq AS SIGNED) AS id FROM seq_1_to_1000) TO '" + target + "'",
      {"--atomic=true"});
  ASSERT_EQ(done.exit_status, 0) << done.err;
  EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"orders.parquet"});
  const json sums =
      QueryDuckDb("SELECT count(*)::VARCHAR, sum(id)::VARCHAR FROM read_parquet('" + target + "')");
  ASSERT_FALSE(sums.is_null());
  // One to 1000 add up to 1000 * 1001 / 2 = 500500, so the earlier content has been replaced by
  // the complete result.
  EXPECT_EQ(sums["rows"][0], json::parse(R"(["1000", "500500"])"));
}

}  // namespace
}  // namespace rowhaul::testing
