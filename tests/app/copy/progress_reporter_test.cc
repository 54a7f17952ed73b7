#include "app/copy/progress_reporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace rowhaul::app {
namespace {

using Clock = ProgressReporter::Clock;

// What a copy's files tell the progress line.
struct Sizes {
  uint64_t written = 0;
  uint64_t buffered = 0;
  uint64_t bytes_written() const { return written; }
  uint64_t bytes_buffered() const { return buffered; }
};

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

  // Streams `rows` rows at 1000 rows per simulated second, 1 KiB each
  // written, or, with `buffered`, each held by the writer.
  void Stream(CopyProgress& copy, int rows, bool buffered = false) {
    for (int i = 0; i < rows; ++i) {
      now_ += std::chrono::milliseconds(1);
      (buffered ? sizes_.buffered : sizes_.written) += 1024;
      copy.Row(sizes_);
    }
  }

  std::unique_ptr<ProgressReporter> Reporter(bool redraw) {
    return std::make_unique<ProgressReporter>(out_, redraw, [this] { return now_; });
  }

  std::FILE* out_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  Clock::time_point now_{};
  Sizes sizes_;
};

TEST_F(ProgressReporterTest, PlainLinesAboutOnceASecondAndASummary) {
  auto reporter = Reporter(false);
  {
    CopyProgress copy(reporter.get(), 2, "out/orders.parquet");
    Stream(copy, 2600);
    copy.Finish({"out/orders.parquet"}, 2600 * 1024);
  }
  {
    // Inside its first row group a copy has written only the magic; what
    // the writer holds shows beside it. One row is "1 row".
    CopyProgress copy(reporter.get(), 3, "small.parquet");
    sizes_ = {.written = 4};
    Stream(copy, 1100, true);
    sizes_ = {};
    copy.Row(sizes_);
    CopyProgress single(reporter.get(), 4, "one.parquet");
    single.Row(sizes_);
    single.Finish({"one.parquet"}, 300);
  }
  // The clock is read every 256 rows: the first refresh is due at 1 s and
  // seen at row 1024, the next due at 2.024 s and seen at row 2048.
  EXPECT_EQ(Text(),
            "copy 2 \"out/orders.parquet\": 1024 rows, 1.0 MiB written, 1000 rows/s, 1.0 s\n"
            "copy 2 \"out/orders.parquet\": 2048 rows, 2.0 MiB written, 1000 rows/s, 2.0 s\n"
            "copy 2 done: \"out/orders.parquet\", 2600 rows, 2662400 bytes, 2.6 s\n"
            "copy 3 \"small.parquet\": 1024 rows, 4 B written + 1.0 MiB buffered, "
            "1000 rows/s, 1.0 s\n"
            "copy 4 done: \"one.parquet\", 1 row, 300 bytes, 0.0 s\n");
}

// On a terminal each running copy keeps a line of its own: the block is
// redrawn from its first line, and a copy that ends leaves its summary, or
// its last line, above the others.
TEST_F(ProgressReporterTest, TerminalKeepsALinePerRunningCopy) {
  auto reporter = Reporter(true);
  // Each copy starts as the one before it has streamed 1024 rows in 1.024 s.
  auto a = std::make_unique<CopyProgress>(reporter.get(), 1, "a.parquet");
  Stream(*a, 1024);
  sizes_ = {};
  auto b = std::make_unique<CopyProgress>(reporter.get(), 2, "b.parquet");
  Stream(*b, 1024);
  sizes_ = {};
  auto c = std::make_unique<CopyProgress>(reporter.get(), 3, "c.parquet");
  Stream(*c, 1024);
  b->Finish({"b.parquet"}, 7);
  b.reset();
  a.reset();  // failed: its last line stays
  c->Finish({"c.parquet"}, 9);
  const auto line = [](const std::string& name) {
    return "copy " + name + ".parquet\": 1024 rows, 1.0 MiB written, 1000 rows/s, 1.0 s";
  };
  const std::string a_line = line("1 \"a"), b_line = line("2 \"b"), c_line = line("3 \"c");
  EXPECT_EQ(Text(),
            "\r\033[K" + a_line +                        // a alone
            "\r\033[K" + a_line + "\n\033[K" + b_line +  // b joins
            "\r\033[1A\033[K" + a_line + "\n\033[K" + b_line + "\n\033[K" + c_line +
            // b ends: its summary takes the block's first line, a and c
            // follow
            "\r\033[2A\033[Kcopy 2 done: \"b.parquet\", 1024 rows, 7 bytes, 2.0 s\n"
            "\033[K" + a_line + "\n\033[K" + c_line +
            // a fails: its line stays, c alone below
            "\r\033[1A\033[K" + a_line + "\n\033[K" + c_line +
            // c ends: nothing runs, the cursor starts a new line
            "\r\033[Kcopy 3 done: \"c.parquet\", 1024 rows, 9 bytes, 1.0 s\n");
}

// A range of a split copy says which statement and which range it is; a
// target's control characters reach the terminal escaped.
TEST_F(ProgressReporterTest, RangesNamedAndTargetsEscaped) {
  auto reporter = Reporter(false);
  {
    CopyProgress range(reporter.get(), 2, "out/t-00003.parquet", "range 3/8");
    Stream(range, 1024);
    range.Finish({"out/t-00003.parquet"}, 5);
  }
  {
    CopyProgress copy(reporter.get(), 4, "x\033[2J\r.parquet");
    copy.Finish({"x\033[2J\r.parquet"}, 6);
  }
  EXPECT_EQ(Text(),
            "copy 2, range 3/8 \"out/t-00003.parquet\": 1024 rows, 1.0 MiB written, "
            "1000 rows/s, 1.0 s\n"
            "copy 2, range 3/8 done: \"out/t-00003.parquet\", 1024 rows, 5 bytes, 1.0 s\n"
            "copy 4 done: \"x\\x1b[2J\\r.parquet\", 0 rows, 6 bytes, 0.0 s\n");
}

TEST_F(ProgressReporterTest, NothingWithoutAReporter) {
  CopyProgress copy(nullptr, 1, "a.parquet");
  Stream(copy, 5000);
  copy.Finish({"a.parquet"}, 1);
  EXPECT_EQ(Text(), "");
}

}  // namespace
}  // namespace rowhaul::app
