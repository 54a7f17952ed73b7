// Faults around a run of the rowhaul binary: a server that dies or stops
// answering, targets that cannot be written, very wide results and very long
// copy lists. Each case checks the exit status, the first line of the message
// and what is left on disk.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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
// open descriptors stays flat from the first statement to the last. A copy
// list is one argument, which the system limits to 128 KiB; statements of
// the shortest form and a relative target keep 10,000 of them under it (half
// of them DO statements, which give an empty result).
TEST(FaultTest, LongCopyListKeepsDescriptorsFlat) {
  constexpr int kStatements = 10000;
  TempDir dir;
  std::string list;
  for (int i = 0; i < kStatements; ++i) list += i % 2 == 1 ? "(SELECT 1)'a';" : "(DO 1)'a';";
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  BackgroundRun run({"--driver=mysql", "--db=" + MariadbDescriptor("root", "", ""), "--copy", list});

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

}  // namespace
}  // namespace rowhaul::testing
