#include "app/copy/progress_reporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace rowhaul::app {
namespace {

using Clock = ProgressReporter::Clock;

// Captures what a reporter writes, with a clock the test moves.
class ProgressReporterTest : public ::testing::Test {
 protected:
  void SetUp() override { out_ = open_memstream(&buffer_, &size_); }
  void TearDown() override {
    std::fclose(out_);
    std::free(buffer_);
  }

  std::string Text() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }

  // Streams `rows` rows at 1000 rows per simulated second, 1 KiB each.
  void Stream(CopyProgress& copy, int rows) {
    for (int i = 0; i < rows; ++i) {
      now_ += std::chrono::milliseconds(1);
      ++bytes_;
      copy.Row(bytes_ * 1024);
    }
  }

  std::unique_ptr<ProgressReporter> Reporter(bool redraw) {
    return std::make_unique<ProgressReporter>(out_, redraw, [this] { return now_; });
  }

  std::FILE* out_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  Clock::time_point now_{};
  uint64_t bytes_ = 0;
};

TEST_F(ProgressReporterTest, PlainLinesAboutOnceASecondAndASummary) {
  auto reporter = Reporter(false);
  {
    CopyProgress copy(reporter.get(), 2, "out/orders.parquet");
    Stream(copy, 2600);
    copy.Finish({"out/orders.parquet"}, 2600 * 1024);
  }
  // The clock is read every 256 rows: the first refresh is due at 1 s and
  // seen at row 1024, the next due at 2.024 s and seen at row 2048.
  EXPECT_EQ(Text(),
            "copy 2 \"out/orders.parquet\": 1024 rows, 1.0 MiB written, 1000 rows/s, 1.0 s\n"
            "copy 2 \"out/orders.parquet\": 2048 rows, 2.0 MiB written, 1000 rows/s, 2.0 s\n"
            "copy 2 done: \"out/orders.parquet\", 2600 rows, 2662400 bytes, 2.6 s\n");
}

TEST_F(ProgressReporterTest, TerminalLineIsRedrawnAndEndedOnFailure) {
  auto reporter = Reporter(true);
  {
    CopyProgress copy(reporter.get(), 1, "a.parquet");
    Stream(copy, 1100);
    // No Finish: the copy failed; the open line is ended for the error.
  }
  {
    CopyProgress copy(reporter.get(), 2, "b.parquet");
    copy.Finish({"b-00000.parquet", "b-00001.parquet"}, 90);
  }
  EXPECT_EQ(Text(),
            "\r\033[Kcopy 1 \"a.parquet\": 1024 rows, 1.0 MiB written, 1000 rows/s, 1.0 s\n"
            "\r\033[Kcopy 2 done: \"b-00000.parquet\" \"b-00001.parquet\", 0 rows, 90 bytes, "
            "0.0 s\n");
}

TEST_F(ProgressReporterTest, NothingWithoutAReporter) {
  CopyProgress copy(nullptr, 1, "a.parquet");
  Stream(copy, 5000);
  copy.Finish({"a.parquet"}, 1);
  EXPECT_EQ(Text(), "");
}

}  // namespace
}  // namespace rowhaul::app
