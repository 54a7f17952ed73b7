/*
 * Checks when a ManifestKeeper writes its manifest to disk and which ranges it accepts. Start
 * writes the first version, Add records a completed range and writes at most once per interval,
 * Flush writes what is still pending, and Finish writes the final state with its end time. Two
 * tests pass in a clock they move by hand, so the number of writes does not depend on the
 * machine's speed, and the result is read back from the file.
 */
#include "app/copy/manifest_keeper.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

using namespace std::chrono_literals;

// Has no ranges, columns or end time, so whatever of these the tests read back was put there by
// the keeper.
Manifest EmptyManifest() {
  Manifest manifest;
  manifest.settings.low = {KeyKind::kInteger, 0};
  manifest.settings.high = {KeyKind::kInteger, 100000};
  manifest.settings.typing = "by_type_name";
  manifest.started = "2026-01-01T00:00:00Z";
  return manifest;
}

// A completed range with one file named after it: Done(7) lists "p7".
ManifestRange Done(int index) {
  ManifestRange done;
  done.range.index = index;
  done.files.push_back({"p" + std::to_string(index), 1, 1, "ab"});
  return done;
}

// The manifest as a reader finds it.
Manifest ReadBack(const std::string& path) {
  Result<std::optional<Manifest>> read = ReadManifest(path);
  EXPECT_TRUE(read.ok() && read->has_value());
  // An ASSERT cannot be used in a function that returns a value, so a failed read is recorded
  // above and an empty manifest returned in place of dereferencing nothing.
  return read.ok() && read->has_value() ? **read : Manifest{};
}

std::vector<ManifestColumn> Columns(int count) {
  std::vector<ManifestColumn> columns;
  for (int index = 0; index < count; ++index) {
    columns.push_back({"c" + std::to_string(index), "INT64", ""});
  }
  return columns;
}

// 2,000 ranges completing 1 ms apart: a handful of writes, not one each,
// and a manifest that lists every range.
TEST(ManifestKeeperTest, WritesAtMostOncePerInterval) {
  testing::TempDir dir;
  auto clock = std::chrono::steady_clock::time_point{};
  // The clock is captured by reference, so moving the local variable moves the keeper's time.
  ManifestKeeper keeper(dir.File("m.json"), EmptyManifest(), 1s,
                        [&clock] { return clock; });
  ASSERT_TRUE(keeper.Start().ok());
  EXPECT_TRUE(ReadBack(dir.File("m.json")).ranges.empty());
  for (int index = 0; index < 2000; ++index) {
    clock += 1ms;
    ASSERT_TRUE(keeper.Add(Done(index), Columns(50)).ok());
  }
  // The clock covers 2,000 ms at a 1 s interval: one write from Start and about one for each
  // second passed, which the bound of 4 leaves room for. Flush and Finish may add one each, hence
  // 6 below.
  EXPECT_LE(keeper.writes(), 4);
  ASSERT_TRUE(keeper.Flush().ok());
  ASSERT_TRUE(keeper.Finish().ok());
  EXPECT_LE(keeper.writes(), 6);
  const Manifest finished = ReadBack(dir.File("m.json"));
  EXPECT_EQ(finished.ranges.size(), 2000u);
  EXPECT_EQ(finished.columns.size(), 50u);
  EXPECT_FALSE(finished.ended.empty());
}

// A failure writes what completed before it, and nothing when all was written.
TEST(ManifestKeeperTest, FlushWritesOnlyWhatIsPending) {
  testing::TempDir dir;
  // The clock stands still in this test, so the interval never runs out and Add has no reason to
  // write by itself.
  auto clock = std::chrono::steady_clock::time_point{} + 10s;
  ManifestKeeper keeper(dir.File("m.json"), EmptyManifest(), 1s,
                        [&clock] { return clock; });
  ASSERT_TRUE(keeper.Start().ok());
  ASSERT_TRUE(keeper.Add(Done(0), Columns(2)).ok());
  // The one write is Start's; the range just added is held in memory until the Flush below.
  EXPECT_EQ(keeper.writes(), 1);
  ASSERT_TRUE(keeper.Flush().ok());
  EXPECT_EQ(keeper.writes(), 2);
  ASSERT_TRUE(keeper.Flush().ok());
  EXPECT_EQ(keeper.writes(), 2);
  EXPECT_EQ(ReadBack(dir.File("m.json")).ranges.size(), 1u);
}

TEST(ManifestKeeperTest, RangeWithOtherColumnsIsRefused) {
  testing::TempDir dir;
  ManifestKeeper keeper(dir.File("m.json"), EmptyManifest());
  // The first range fixes the columns that later ones are compared with: c0 and c1, both INT64.
  // Messages count columns from 1, so a difference in c1 is reported as column 2.
  ASSERT_TRUE(keeper.Add(Done(0), Columns(2)).ok());
  const struct {
    const char* name;
    std::vector<ManifestColumn> columns;
    const char* message;
  } cases[] = {
      {"other type",
       {{"c0", "INT64", ""}, {"c1", "DOUBLE", ""}},
       "column 2 is c1 DOUBLE, not c1 INT64"},
      {"other logical type",
       {{"c0", "INT64", ""}, {"c1", "INT64", "DECIMAL(18,2)"}},
       "column 2 is c1 INT64 DECIMAL(18,2), not c1 INT64"},
      {"one more",
       {{"c0", "INT64", ""}, {"c1", "INT64", ""}, {"d", "INT32", "DATE"}},
       "column 3 (d INT32 DATE) is new"},
      {"one less", {{"c0", "INT64", ""}}, "column 2 (c1 INT64) is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status added = keeper.Add(Done(1), c.columns);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(
        added.message(),
        std::string("the part's columns differ from those of the parts the manifest "
                    "lists: ") +
            c.message);
  }
  ASSERT_TRUE(keeper.Finish().ok());
  // The four refused ranges left no trace, and the keeper could still finish with the range it had
  // accepted.
  EXPECT_EQ(ReadBack(dir.File("m.json")).ranges.size(), 1u);
}

}  // namespace
}  // namespace rowhaul::app
