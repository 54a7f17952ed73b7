#include "app/output/atomic_target.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/copy/query_copy.h"
#include "tests/sql/fake_driver.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

using testing::FakeResult;
using testing::ReadFile;
using testing::DirectoryNames;
using testing::IntValue;

FakeResult Rows(int count, Status end_error = Status::Ok()) {
  FakeResult result;
  result.columns = {{"id", "BIGINT", false}};
  for (int i = 1; i <= count; ++i) result.rows.push_back({IntValue(i)});
  result.end_error = std::move(end_error);
  return result;
}

class AtomicTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = testing::RegisterFakeDriver("atomic");
    db_ = std::move(sql::Database::Open("atomic", "")).value();
    target_ = dir_.File("orders.parquet");
    std::ofstream(target_) << "earlier content";
  }

  Status Copy(FakeResult result, PartLimits parts = {}) {
    server_->query_outcomes.push_back(std::move(result));
    CopyStep step;
    CopyOptions options;
    options.atomic = true;
    options.parts = parts;
    return CopyQueryToFile(*db_, "q", target_, &step, options);
  }

  // Count and sum of the ids in `pattern`, as DuckDB reads them.
  static nlohmann::json Sums(const std::string& pattern) {
    const nlohmann::json sums = testing::QueryDuckDb(
        "SELECT count(*)::VARCHAR, sum(id)::VARCHAR FROM read_parquet('" + pattern + "')");
    return sums.is_null() ? sums : sums["rows"][0];
  }

  std::shared_ptr<testing::FakeServer> server_;
  std::unique_ptr<sql::Database> db_;
  testing::TempDir dir_;
  std::string target_;
};

TEST_F(AtomicTargetTest, FailuresLeaveTheTargetAndNoTemporaryFile) {
  // Mid-result, a server error; then a NULL the writer refuses.
  EXPECT_EQ(Copy(Rows(3000, Status::Error("Error 1317 (70100): interrupted"))).message(),
            "Error 1317 (70100): interrupted");
  EXPECT_EQ(ReadFile(target_), "earlier content");
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"orders.parquet"});

  FakeResult null_in_required = Rows(10);
  null_in_required.rows.push_back({testing::NullValue()});
  EXPECT_FALSE(Copy(std::move(null_in_required)).ok());
  EXPECT_EQ(ReadFile(target_), "earlier content");
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"orders.parquet"});
}

// A new target gets the mode a plain open gives it; an existing one keeps
// its mode and group (root may give any group; others only their own).
TEST_F(AtomicTargetTest, ReplacementKeepsTheTargetsModeAndGroup) {
  const std::string fresh = dir_.File("fresh.parquet");
  const mode_t old_mask = umask(027);
  server_->query_outcomes.push_back(Rows(5));
  CopyStep step;
  CopyOptions options;
  options.atomic = true;
  const Status created = CopyQueryToFile(*db_, "q", fresh, &step, options);
  umask(old_mask);
  ASSERT_TRUE(created.ok()) << created.message();
  struct stat info;
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  const gid_t group = geteuid() == 0 ? 1 : getegid();  // daemon, as root
  ASSERT_EQ(chown(target_.c_str(), -1, group), 0);
  ASSERT_EQ(chmod(target_.c_str(), 0604), 0);
  const Status replaced = Copy(Rows(2500));
  ASSERT_TRUE(replaced.ok()) << replaced.message();
  ASSERT_EQ(stat(target_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(DirectoryNames(dir_.path()),
            (std::vector<std::string>{"fresh.parquet", "orders.parquet"}));
  EXPECT_EQ(Sums(target_), nlohmann::json::parse(R"(["2500", "3126250"])"));
}

// The replacement is new data: it keeps the permission bits of the file it
// replaces but never its set-uid or set-gid bit; a new file follows the
// umask, whether or not the file system gives an unnamed file.
TEST_F(AtomicTargetTest, ReplacementDropsSetIdBitsAndNewFilesFollowTheUmask) {
  const struct {
    const char* name;
    int existing_mode;  // -1: no file there
    mode_t umask;
    mode_t expected;
  } kCases[] = {
      {"set-uid", 04755, 022, 0755},         {"set-gid", 02750, 022, 0750},
      {"both and sticky", 07644, 077, 0644}, {"new, umask 027", -1, 027, 0640},
      {"new, umask 077", -1, 077, 0600},     {"new, umask 0", -1, 0, 0666},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(target_);
    if (c.existing_mode >= 0) {
      std::ofstream(target_) << "earlier content";
      ASSERT_EQ(chmod(target_.c_str(), static_cast<mode_t>(c.existing_mode)), 0);
    }
    const mode_t old_mask = umask(c.umask);
    const Status copied = Copy(Rows(3));
    umask(old_mask);
    ASSERT_TRUE(copied.ok()) << copied.message();
    struct stat info;
    ASSERT_EQ(stat(target_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
  }
}

// Parts replace an earlier run's parts all together or not at all.
TEST_F(AtomicTargetTest, PartsAppearTogetherOrNotAtAll) {
  const std::string pattern = dir_.File("orders-*.parquet");
  std::filesystem::remove(target_);
  ASSERT_TRUE(Copy(Rows(4000), {.max_rows = 1000}).ok());
  const std::vector<std::string> parts = {"orders-00000.parquet", "orders-00001.parquet",
                                          "orders-00002.parquet", "orders-00003.parquet"};
  ASSERT_EQ(DirectoryNames(dir_.path()), parts);
  std::vector<std::string> before;
  for (const std::string& part : parts) before.push_back(ReadFile(dir_.File(part)));

  // The fourth part fails: the three complete ones wait unseen and go too.
  EXPECT_FALSE(Copy(Rows(3500, Status::Error("late failure")), {.max_rows = 1000}).ok());
  EXPECT_EQ(DirectoryNames(dir_.path()), parts);
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(ReadFile(dir_.File(parts[i])), before[i]) << parts[i];
  }

  // A complete run replaces them, and leaves none of the earlier numbers.
  ASSERT_TRUE(Copy(Rows(1500), {.max_rows = 1000}).ok());
  EXPECT_EQ(DirectoryNames(dir_.path()),
            (std::vector<std::string>{"orders-00000.parquet", "orders-00001.parquet"}));
  EXPECT_EQ(Sums(pattern), nlohmann::json::parse(R"(["1500", "1125750"])"));
}

// A rename would put a regular file in place of any other kind of file (or
// fail only after the whole copy): such targets are refused at once, and
// left as they are. A symlink to a regular file is itself replaced.
TEST_F(AtomicTargetTest, OnlyRegularFilesAndTheirSymlinksAreReplaced) {
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string socket_path = dir_.File("socket");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string folder = dir_.File("folder");
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink(fifo, dir_.File("to-fifo"));
  std::filesystem::create_symlink(target_, dir_.File("to-file"));
  std::filesystem::create_symlink(dir_.File("missing"), dir_.File("dangling"));
  const struct {
    std::string path;
    std::string kind;  // empty: replaceable
  } kCases[] = {
      {folder, "a directory"},
      {fifo, "a FIFO"},
      {socket_path, "a socket"},
      {"/dev/null", "a character device"},
      {dir_.File("to-fifo"), "a symlink to a FIFO"},
      {dir_.File("folder/"), "a directory"},
      {dir_.File("to-file"), ""},
      {dir_.File("dangling"), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const Status checked = CheckReplaceable(c.path);
    Result<std::unique_ptr<TargetFile>> opened = OpenAtomicTarget(c.path);
    if (c.kind.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.message();
      ASSERT_TRUE(opened.ok()) << opened.status().message();
      continue;
    }
    const std::string message =
        "cannot replace " + c.path + " atomically: it is " + c.kind + ", not a regular file";
    EXPECT_EQ(checked.message(), message);
    EXPECT_EQ(opened.status().message(), message);
  }
  close(listener);
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // Through the copy: the symlink becomes the new file, its target stays.
  target_ = dir_.File("to-file");
  ASSERT_TRUE(Copy(Rows(3)).ok());
  ASSERT_EQ(lstat(target_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(ReadFile(dir_.File("orders.parquet")), "earlier content");
  EXPECT_EQ(Sums(target_), nlohmann::json::parse(R"(["3", "6"])"));
}

// While it is written the new file has no name (a SIGKILL then leaves
// nothing); once sealed it has a hidden name of its own beside the target.
TEST_F(AtomicTargetTest, EveryTemporaryFileIsNewAndGoesAwayUncommitted) {
  for (int i = 0; i < 20; ++i) {
    Result<std::unique_ptr<TargetFile>> first = OpenAtomicTarget(target_);
    Result<std::unique_ptr<TargetFile>> second = OpenAtomicTarget(target_);
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE((*first)->output().Append("x").ok());
    EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"orders.parquet"});
    ASSERT_TRUE((*first)->Seal().ok());
    ASSERT_TRUE((*second)->Seal().ok());
    // Both temporary files exist side by side, hidden, beside the target.
    const std::vector<std::string> names = DirectoryNames(dir_.path());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_TRUE(names[0].starts_with(".orders.parquet.") && names[0].ends_with(".tmp"));
    EXPECT_TRUE(names[1].starts_with(".orders.parquet.") && names[1].ends_with(".tmp"));
    EXPECT_EQ(ReadFile((*first)->SealedPath()), "x");
  }
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"orders.parquet"});
  EXPECT_EQ(ReadFile(target_), "earlier content");

  // A temporary file that cannot be made is named.
  const std::string missing = dir_.File("no/such/dir.parquet");
  const std::string message = OpenAtomicTarget(missing).status().message();
  const std::string start = "create temporary file " + dir_.File("no/such/.dir.parquet.");
  EXPECT_TRUE(message.starts_with(start)) << message;
  EXPECT_TRUE(message.ends_with(".tmp for " + missing + ": No such file or directory"))
      << message;
}

// SIGKILL cannot be caught, so nothing can remove a file then: a process
// killed while it writes its new file leaves nothing behind, because the
// file has no name until it is complete.
TEST_F(AtomicTargetTest, KilledWhileWritingLeavesNothing) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Result<std::unique_ptr<TargetFile>> file = OpenAtomicTarget(target_);
    const bool written = file.ok() && (*file)->output().Append("half a file").ok();
    (void)::write(ready[1], written ? "y" : "n", 1);
    for (;;) ::pause();
  }
  close(ready[1]);
  char written = 0;
  ASSERT_EQ(read(ready[0], &written, 1), 1);
  close(ready[0]);
  EXPECT_EQ(written, 'y');
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"orders.parquet"});
  EXPECT_EQ(ReadFile(target_), "earlier content");
}

// The temporary name adds 12 bytes to the target's; near the 255-byte limit
// the target's part of it is shortened, between UTF-8 characters.
TEST_F(AtomicTargetTest, NamesNearTheLengthLimit) {
  std::string two_byte_name;
  while (two_byte_name.size() + 2 <= 247) two_byte_name += "\xc3\xa9";  // é
  two_byte_name += ".parquet";
  const struct {
    std::string name;
    std::string message;  // empty: copied
  } kCases[] = {
      {std::string(247, 'n') + ".parquet", ""},
      {two_byte_name, ""},
      {std::string(256, 'n'), "File name too long"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name.size());
    target_ = dir_.File(c.name);
    const Status status = Copy(Rows(7));
    if (!c.message.empty()) {
      EXPECT_EQ(status.message(), "open " + target_ + ": " + c.message);
      continue;
    }
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(Sums(target_), nlohmann::json::parse(R"(["7", "28"])"));
    std::filesystem::remove(target_);
  }
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"orders.parquet"});
}

}  // namespace
}  // namespace rowhaul::app
