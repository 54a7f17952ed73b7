#include "app/output/atomic_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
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

  Status Copy(FakeResult result) {
    server_->query_outcomes.push_back(std::move(result));
    CopyStep step;
    CopyOptions options;
    options.atomic = true;
    return CopyQueryToFile(*db_, "q", target_, &step, options);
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

TEST_F(AtomicTargetTest, CompleteFileReplacesTheTargetWithAPlainFilesMode) {
  const mode_t old_mask = umask(027);
  const Status status = Copy(Rows(2500));
  umask(old_mask);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"orders.parquet"});
  struct stat info;
  ASSERT_EQ(stat(target_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  const nlohmann::json sums = testing::QueryDuckDb(
      "SELECT count(*)::VARCHAR, sum(id)::VARCHAR FROM read_parquet('" + target_ + "')");
  ASSERT_FALSE(sums.is_null());
  EXPECT_EQ(sums["rows"][0], nlohmann::json::parse(R"(["2500", "3126250"])"));
}

TEST_F(AtomicTargetTest, EveryTemporaryFileIsNewAndGoesAwayUncommitted) {
  for (int i = 0; i < 20; ++i) {
    Result<std::unique_ptr<TargetFile>> first = OpenAtomicTarget(target_);
    Result<std::unique_ptr<TargetFile>> second = OpenAtomicTarget(target_);
    ASSERT_TRUE(first.ok() && second.ok());
    // Both temporary files exist side by side, hidden, beside the target.
    const std::vector<std::string> names = DirectoryNames(dir_.path());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_TRUE(names[0].starts_with(".orders.parquet.") && names[0].ends_with(".tmp"));
    EXPECT_TRUE(names[1].starts_with(".orders.parquet.") && names[1].ends_with(".tmp"));
    ASSERT_EQ(::write((*first)->fd(), "x", 1), 1);
  }
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"orders.parquet"});
  EXPECT_EQ(ReadFile(target_), "earlier content");

  const std::string missing = dir_.File("no/such/dir.parquet");
  EXPECT_EQ(OpenAtomicTarget(missing).status().message(),
            "open " + missing + ": No such file or directory");
}

}  // namespace
}  // namespace rowhaul::app
