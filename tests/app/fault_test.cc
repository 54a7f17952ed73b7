// Faults around a run of the rowhaul binary: a server that dies or stops
// answering or fails late, targets that cannot be written or whose reader
// goes away, signals, very wide results and very long copy lists. Each case checks the exit status, the first line of the message
// and what is left on disk.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "tests/support/duckdb_reader.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace rowhaul::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The backend's log line that opens the message: "[mysql] DATE TIME SOURCE: TEXT".
void ExpectMysqlLogLine(const std::string& err, const std::string& text) {
  const std::string line = FirstLine(err);
  EXPECT_TRUE(line.starts_with("[mysql] ") && line.ends_with(": " + text)) << err;
}

// The pids of this process's children, read from /proc.
std::vector<pid_t> ChildPids() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The parent pid is the second field after the parenthesised command.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    char state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == getpid()) pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

// A rowhaul run in the background, so that the test can act on the server
// meanwhile. The run is bounded: whatever is still running at Finish is
// killed, and the test fails.
class BackgroundRun {
 public:
  explicit BackgroundRun(std::vector<std::string> args)
      : result_(std::async(std::launch::async,
                           [args = std::move(args)] { return RunRowhaul(args); })) {}
  ~BackgroundRun() { Finish(0s); }

  bool Running() { return result_.valid() && result_.wait_for(0s) != std::future_status::ready; }

  // The run's pid once it has started, else 0.
  pid_t Pid() const {
    const std::vector<pid_t> children = ChildPids();
    return children.empty() ? 0 : children.front();
  }

  ProcessResult Finish(std::chrono::seconds bound) {
    if (!result_.valid()) return {};
    if (result_.wait_for(bound) != std::future_status::ready) {
      ADD_FAILURE() << "the run did not end within " << bound.count() << " s";
      for (pid_t pid : ChildPids()) kill(pid, SIGKILL);
    }
    return result_.get();
  }

 private:
  std::future<ProcessResult> result_;
};

void WaitForFile(const std::string& path) {
  for (int i = 0; i < 600 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(50ms);
}

std::string PrivateDescriptor(const PrivateMariadb& server) {
  return "host=127.0.0.1 port=" + std::to_string(server.port()) + " user=root database=mysql";
}

std::string CopyPiece(const std::string& query, const std::string& path) {
  return "COPY (" + query + ") TO '" + path + "'";
}

// A result that keeps streaming for much longer than any test waits.
constexpr const char* kEndlessQuery = "SELECT seq, REPEAT('z', 50) AS pad FROM seq_1_to_1000000000";

// The first file, written before the fault, reads back whole.
void ExpectFirstFileWhole(const std::string& path) {
  const json read = QueryDuckDb("SELECT count(*), sum(seq::BIGINT) FROM read_parquet('" + path + "')");
  ASSERT_FALSE(read.is_null());
  EXPECT_EQ(read["rows"][0][0].dump() + " " + read["rows"][0][1].dump(), "\"1000\" \"500500\"");
}

constexpr const char* kFirstQuery = "SELECT seq FROM seq_1_to_1000";

TEST(FaultTest, ServerKilledMidResult) {
  TempDir dir;
  PrivateMariadb server(dir.path() + "/server");
  ASSERT_TRUE(server.started());
  const std::string first = dir.File("first.parquet"), second = dir.File("second.parquet");
  BackgroundRun run({"--driver=mysql", "--db=" + PrivateDescriptor(server),
                     "--copy=" + CopyPiece(kFirstQuery, first) + ";" +
                         CopyPiece(kEndlessQuery, second)});
  WaitForFile(second);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(kill(server.pid(), SIGKILL), 0);
  const ProcessResult result = run.Finish(60s);

  EXPECT_EQ(result.exit_status, 2);
  ExpectMysqlLogLine(result.err, "Lost connection to server during query");
  EXPECT_NE(result.err.find("panic: invalid connection\n"), std::string::npos) << result.err;
  ExpectFirstFileWhole(first);
  // The file in progress has no footer: no reader takes it for a whole file.
  EXPECT_FALSE(DuckDbReadError(second).empty());
}

// A stopped server keeps the connection open but never answers, so the run
// waits; once the server is killed the run has to end with the fatal stop.
TEST(FaultTest, ServerStoppedBeforeTheGreeting) {
  TempDir dir;
  PrivateMariadb server(dir.path() + "/server");
  ASSERT_TRUE(server.started());
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  const std::string target = dir.File("never.parquet");
  BackgroundRun run({"--driver=mysql", "--db=" + PrivateDescriptor(server),
                     "--copy=" + CopyPiece(kFirstQuery, target)});
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(run.Running());
  ASSERT_EQ(kill(server.pid(), SIGKILL), 0);
  const ProcessResult result = run.Finish(60s);

  EXPECT_EQ(result.exit_status, 2);
  ExpectMysqlLogLine(result.err,
                     "Lost connection to server at 'handshake: reading initial communication "
                     "packet', system error: 104");
  EXPECT_NE(result.err.find("panic: invalid connection\n"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("\tstep: connect\n"), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(FaultTest, ServerStoppedMidResult) {
  TempDir dir;
  PrivateMariadb server(dir.path() + "/server");
  ASSERT_TRUE(server.started());
  const std::string first = dir.File("first.parquet"), second = dir.File("second.parquet");
  BackgroundRun run({"--driver=mysql", "--db=" + PrivateDescriptor(server),
                     "--copy=" + CopyPiece(kFirstQuery, first) + ";" +
                         CopyPiece(kEndlessQuery, second)});
  WaitForFile(second);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(run.Running());
  ASSERT_EQ(kill(server.pid(), SIGKILL), 0);
  const ProcessResult result = run.Finish(60s);

  EXPECT_EQ(result.exit_status, 2);
  ExpectMysqlLogLine(result.err, "Lost connection to server during query");
  EXPECT_NE(result.err.find("panic: invalid connection\n"), std::string::npos) << result.err;
  ExpectFirstFileWhole(first);
  EXPECT_FALSE(DuckDbReadError(second).empty());
}

// Targets that cannot be written, each after a first file that can: the run
// stops at the bad target with the system's reason and keeps the first file.
class TargetFaultTest : public ::testing::Test {
 protected:
  ProcessResult CopyTo(const std::string& target, const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(ROWHAUL_BINARY);
    argv.push_back("--driver=mysql");
    argv.push_back("--db=" + MariadbDescriptor("root", "", "mysql"));
    argv.push_back("--copy=" + CopyPiece(kFirstQuery, first_) + ";" +
                   CopyPiece("SELECT seq, REPEAT('y', 1000) AS pad FROM seq_1_to_20000", target));
    return RunProcess(argv);
  }

  TempDir dir_;
  std::string first_ = dir_.File("first.parquet");
};

TEST_F(TargetFaultTest, TargetsThatCannotBeOpened) {
  const std::string missing = dir_.File("missing/out.parquet");
  const struct {
    const char* name;
    std::string target;
    std::string first_line;
  } kCases[] = {
      {"a directory", dir_.path(), "panic: open " + dir_.path() + ": Is a directory"},
      {"a missing directory", missing, "panic: open " + missing + ": No such file or directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = CopyTo(c.target);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(FirstLine(result.err), c.first_line) << result.err;
    EXPECT_NE(result.err.find("\tstep: create file\n"), std::string::npos) << result.err;
    ExpectFirstFileWhole(first_);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("missing")));
}

// Root may write any file, so the run drops to the unprivileged user first.
TEST_F(TargetFaultTest, ReadOnlyTargetIsLeftAsItWas) {
  const std::string target = dir_.File("readonly.parquet");
  std::ofstream(target) << "keep me";
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
    prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  const ProcessResult result = CopyTo(target, prefix);
  EXPECT_EQ(result.exit_status, 2) << result.err;
  EXPECT_EQ(FirstLine(result.err), "panic: open " + target + ": Permission denied") << result.err;
  EXPECT_EQ(ReadFile(target), "keep me");
  ExpectFirstFileWhole(first_);
}

TEST_F(TargetFaultTest, FullDevice) {
  const ProcessResult result = CopyTo("/dev/full");
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(FirstLine(result.err), "panic: write /dev/full: No space left on device")
      << result.err;
  ExpectFirstFileWhole(first_);
}

// A small file system that fills up in mid-file; mounting needs privileges
// the machine may not grant.
TEST_F(TargetFaultTest, FullFileSystem) {
  const std::string mount_point = dir_.File("small");
  std::filesystem::create_directory(mount_point);
  if (RunProcess({"mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", mount_point}).exit_status != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  const std::string target = mount_point + "/out.parquet";
  const ProcessResult result = CopyTo(target);
  const ProcessResult unmounted = RunProcess({"umount", mount_point});
  EXPECT_EQ(unmounted.exit_status, 0) << unmounted.err;
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(FirstLine(result.err), "panic: write " + target + ": No space left on device")
      << result.err;
  ExpectFirstFileWhole(first_);
}

TEST(FaultTest, WideResults) {
  for (const int column_count : {1000, 4096}) {
    SCOPED_TRACE(column_count);
    TempDir dir;
    std::string query = "SELECT ";
    for (int column_idx = 1; column_idx <= column_count; ++column_idx) {
      if (column_idx > 1) query += ", ";
      query += std::to_string(column_idx) + " AS c" + std::to_string(column_idx);
    }
    const std::string target = dir.File("wide.parquet");
    const ProcessResult result =
        RunRowhaul({"--driver=mysql", "--db=" + MariadbDescriptor("root", "", "mysql"),
                    "--copy=" + CopyPiece(query, target)});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // One row of N values, each in the column named after it. (Reading the
    // whole dump of so wide a file takes DuckDB minutes; one query does not.)
    const json read = QueryDuckDb(
        "SELECT count(*), count(*) FILTER (WHERE name = 'c' || value::VARCHAR) FROM "
        "(UNPIVOT (SELECT * FROM read_parquet('" + target + "')) ON COLUMNS(*) "
        "INTO NAME name VALUE value)");
    ASSERT_FALSE(read.is_null());
    const std::string count = std::to_string(column_count);
    EXPECT_EQ(read["rows"][0][0], count);
    EXPECT_EQ(read["rows"][0][1], count);
    const json rows = QueryDuckDb("SELECT count(*) FROM read_parquet('" + target + "')");
    ASSERT_FALSE(rows.is_null());
    EXPECT_EQ(rows["rows"][0][0], "1");
  }
}

struct FdCounts {
  int files = 0;
  int sockets = 0;
};

FdCounts CountFds(pid_t pid) {
  FdCounts counts;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    ++counts.files;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.starts_with("socket:")) ++counts.sockets;
  }
  return counts;
}

// A long copy list reuses one connection and closes each file: the number of
// open descriptors stays flat from the first statement to the last. The
// list comes from a file (an argument is limited to 128 KiB), read and
// closed before connecting; half of the statements are DO statements,
// which give an empty result.
TEST(FaultTest, LongCopyListKeepsDescriptorsFlat) {
  constexpr int kStatements = 10000;
  TempDir dir;
  std::string list;
  for (int i = 0; i < kStatements; ++i) {
    list += i % 2 == 1 ? "COPY (SELECT 1) TO 'a';" : "COPY (DO 1) TO 'a';";
  }
  std::ofstream(dir.File("list.sql")) << list;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  BackgroundRun run({"--driver=mysql", "--db=" + MariadbDescriptor("root", "", ""),
                     "--copy-file=list.sql"});

  FdCounts low{1 << 20, 1 << 20}, high;
  int samples = 0;
  while (run.Running()) {
    if (const pid_t pid = run.Pid(); pid != 0) {
      // Counting starts once the connection is open: loading the program
      // opens and closes descriptors of its own.
      const FdCounts now = CountFds(pid);
      if (now.sockets > 0) {
        low = {std::min(low.files, now.files), std::min(low.sockets, now.sockets)};
        high = {std::max(high.files, now.files), std::max(high.sockets, now.sockets)};
        ++samples;
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  const ProcessResult result = run.Finish(0s);
  std::filesystem::current_path(previous);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  ASSERT_GT(samples, 5);
  EXPECT_LE(high.files - low.files, 1) << low.files << " to " << high.files;
  EXPECT_EQ(high.sockets, 1);
  const json read = ReadWithDuckDb(dir.File("a"));
  ASSERT_FALSE(read.is_null());
  EXPECT_EQ(read["rows"].size(), 1u);
}

// A rowhaul run whose pid the test holds: standard output to `out_fd` (or
// /dev/null), standard error to the file `err_path`.
class SpawnedRun {
 public:
  SpawnedRun(const std::vector<std::string>& args, const std::string& err_path,
             int out_fd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv = {ROWHAUL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    if (posix_spawn(&pid_, ROWHAUL_BINARY, &actions, nullptr, pointers.data(), environ) != 0) {
      pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SpawnedRun() { Wait(0s); }

  pid_t pid() const { return pid_; }

  // The wait status, once the run has ended; a run still going after
  // `bound` is killed and fails the test.
  int Wait(std::chrono::seconds bound) {
    if (pid_ == 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (waitpid(pid_, &status_, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << "the run did not end within " << bound.count() << " s";
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = 0;
    return status_;
  }

 private:
  pid_t pid_ = 0;
  int status_ = -1;
};

// Nothing reads a target back, so it is opened write-only: a pipe whose
// reader went away breaks, and the run ends with the fatal stop instead of
// waiting on a pipe it holds open itself.
TEST(FaultTest, TargetPipeWhoseReaderLeaves) {
  TempDir dir;
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  SpawnedRun run({"--driver=mysql", "--db=" + MariadbDescriptor("root", "", "mysql"),
                  "--copy=" + CopyPiece("SELECT seq FROM seq_1_to_3000000", "/dev/stdout")},
                 dir.File("err"), pipe_fds[1]);
  close(pipe_fds[1]);
  std::string head;
  char buffer[10];
  while (head.size() < 10) {
    const ssize_t got = read(pipe_fds[0], buffer, 10 - head.size());
    if (got <= 0) break;
    head.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);  // as `head -c 10` does
  const int status = run.Wait(30s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_EQ(head.substr(0, 4), "PAR1");
  EXPECT_EQ(FirstLine(ReadFile(dir.File("err"))), "panic: write /dev/stdout: Broken pipe");
}

// A FIFO nobody reads: with --timeout the run waits that long for a reader,
// then stops; a reader that comes in time gets the file.
TEST(FaultTest, FifoTargetWaitsForItsReaderUpToTheTimeout) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string copy =
      "--copy=" + CopyPiece("SELECT seq, REPEAT('y', 100) AS pad FROM seq_1_to_20000", fifo);
  BackgroundRun unread({"--driver=mysql", "--db=" + MariadbDescriptor("root", "", "mysql"),
                        "--timeout=1s", copy});
  const ProcessResult result = unread.Finish(30s);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(FirstLine(result.err), "panic: open " + fifo + ": no reader opened it within 1s");
  EXPECT_NE(result.err.find("\tstep: create file\n"), std::string::npos) << result.err;

  BackgroundRun read({"--driver=mysql", "--db=" + MariadbDescriptor("root", "", "mysql"),
                      "--timeout=5s", copy});
  std::this_thread::sleep_for(300ms);
  const std::string bytes = ReadFile(fifo);
  EXPECT_EQ(read.Finish(30s).exit_status, 0);
  EXPECT_EQ(bytes.substr(0, 4), "PAR1");
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "PAR1");
}

// A terminating signal that arrives the moment --atomic's temporary file
// appears still removes it: naming the file (it is written unnamed, and
// named once complete, just before the rename) and registering the name
// for removal are one step that no signal falls between. The rename may
// still come first: the target is then there, complete. Tried many times,
// with each of the signals.
TEST(FaultTest, AtomicTemporaryFileGoesOnASignalAtItsCreation) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would dump one
  TempDir dir, logs;
  const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int attempt = 0; attempt < 24; ++attempt) {
    const int signal_number = kSignals[attempt % 4];
    SCOPED_TRACE(std::string(strsignal(signal_number)) + ", attempt " + std::to_string(attempt));
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
    SpawnedRun run({"--driver=mysql", "--db=" + MariadbDescriptor("root", "", "mysql"),
                    "--atomic",
                    "--copy=" + CopyPiece("SELECT seq FROM seq_1_to_100000", dir.File("t"))},
                   logs.File("err"));
    bool signalled = false;
    pollfd ready{watch, POLLIN, 0};
    while (!signalled && poll(&ready, 1, 30000) > 0) {
      alignas(inotify_event) char events[4096];
      const ssize_t length = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < length && !signalled;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0 && std::string(event->name).ends_with(".tmp")) {
          kill(run.pid(), signal_number);
          signalled = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    close(watch);
    ASSERT_TRUE(signalled) << "no temporary file appeared: " << ReadFile(logs.File("err"));
    const int status = run.Wait(30s);
    // The run may even have ended before the signal came.
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == signal_number))
        << status;
    const std::vector<std::string> names = DirectoryNames(dir.path());
    if (names.empty() && !finished) continue;
    EXPECT_EQ(names, std::vector<std::string>{"t"});
    const std::string bytes = ReadFile(dir.File("t"));
    EXPECT_TRUE(bytes.starts_with("PAR1") && bytes.ends_with("PAR1")) << bytes.size();
  }
}

// A server error that arrives while rows stream reaches the user whole, in
// the text protocol and over the binary one (--exact-types) alike.
TEST(FaultTest, LateServerErrorsKeepTheirText) {
  MariadbClient root;
  ASSERT_TRUE(root.Exec(
      {"CREATE DATABASE IF NOT EXISTS fault_test",
       "CREATE OR REPLACE FUNCTION fault_test.late_boom(n BIGINT) RETURNS BIGINT "
       "DETERMINISTIC BEGIN IF n = 300000 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
       "'late boom'; END IF; RETURN n; END"}));
  const struct {
    const char* query;
    const char* panic;
  } kCases[] = {
      {"SELECT fault_test.late_boom(seq) AS n FROM seq_1_to_400000",
       "panic: Error 1644 (45000): late boom"},
      {"SET STATEMENT max_statement_time=0.5 FOR SELECT seq FROM seq_1_to_1000000000",
       "panic: Error 1969 (70100): Query execution was interrupted (max_statement_time "
       "exceeded)"},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    for (const char* protocol : {"--exact-types=false", "--exact-types"}) {
      SCOPED_TRACE(std::string(c.query) + " " + protocol);
      const std::string target = dir.File("late.parquet");
      const ProcessResult result =
          RunRowhaul({"--driver=mysql", "--db=" + MariadbDescriptor("root", "", "mysql"),
                      protocol, "--copy=" + CopyPiece(c.query, target)});
      EXPECT_EQ(result.exit_status, 2);
      EXPECT_EQ(FirstLine(result.err), c.panic) << result.err;
      EXPECT_NE(result.err.find("\tstep: write rows\n"), std::string::npos) << result.err;
      EXPECT_FALSE(DuckDbReadError(target).empty());
    }
  }
}

// A read that times out over the binary protocol names the lost
// connection, as the text protocol does.
TEST(FaultTest, ExactTypesTimeoutNamesTheLostConnection) {
  TempDir dir;
  PrivateMariadb server(dir.path() + "/server");
  ASSERT_TRUE(server.started());
  const std::string target = dir.File("rows.parquet");
  BackgroundRun run({"--driver=mysql", "--db=" + PrivateDescriptor(server), "--exact-types",
                     "--timeout=2s", "--copy=" + CopyPiece(kEndlessQuery, target)});
  WaitForFile(target);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  const ProcessResult result = run.Finish(60s);
  kill(server.pid(), SIGCONT);
  EXPECT_EQ(result.exit_status, 2);
  ExpectMysqlLogLine(result.err, "Lost connection to server during query");
  EXPECT_NE(result.err.find(
                "\npanic: timeout: the server sent nothing for 2s while reading rows "
                "(invalid connection)\n"),
            std::string::npos)
      << result.err;
}

// A refusal is the system's answer, however long it took to arrive: never a
// timeout, even when the limit is shorter than a refusal takes.
TEST(FaultTest, RefusedConnectionIsNotATimeout) {
  for (int attempt = 0; attempt < 30; ++attempt) {
    SCOPED_TRACE(attempt);
    const ProcessResult result =
        RunRowhaul({"--driver=mysql", "--db=host=127.0.0.1 port=1 user=root", "--timeout=1ms",
                    "--copy=COPY (SELECT 1) TO 'never.parquet'"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(FirstLine(result.err), "panic: dial tcp 127.0.0.1:1: connect: connection refused");
  }
}

}  // namespace
}  // namespace rowhaul::testing
