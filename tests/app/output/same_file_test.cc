#include "app/output/same_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

// Targets relative to a folder holding a file, a hard link and a symlink to
// it, a real folder and a symlink to that folder.
class SameFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    std::ofstream("t.parquet") << "x";
    std::filesystem::create_hard_link("t.parquet", "hard.parquet");
    std::filesystem::create_symlink("t.parquet", "soft.parquet");
    std::filesystem::create_directory("real");
    std::filesystem::create_directory_symlink("real", "link");
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  testing::TempDir dir_;
  std::filesystem::path previous_;
};

TEST_F(SameFileTest, PathsThatNameOneFile) {
  const struct {
    std::vector<std::string> targets;
    TargetRules rules;
    std::optional<SharedFile> shared;
  } kCases[] = {
      {{"t.parquet", "./t.parquet"}, {}, SharedFile{0, 1, "t.parquet", "./t.parquet"}},
      {{"u.parquet", "real/../u.parquet"}, {}, SharedFile{0, 1, "u.parquet", "real/../u.parquet"}},
      {{"link/x.parquet", "real//x.parquet"}, {},
       SharedFile{0, 1, "link/x.parquet", "real//x.parquet"}},
      {{dir_.File("new/x.parquet"), "new/./x.parquet"}, {},
       SharedFile{0, 1, dir_.File("new/x.parquet"), "new/./x.parquet"}},
      {{"a.parquet", "b.parquet", "T.parquet", "t.parquet/"}, {}, std::nullopt},
      {{"a.parquet", "b.parquet", "./a.parquet"}, {},
       SharedFile{0, 2, "a.parquet", "./a.parquet"}},
      // A copy writes through a symlink and into a hard link's file, but an
      // atomic one replaces the name itself.
      {{"t.parquet", "soft.parquet"}, {}, SharedFile{0, 1, "t.parquet", "soft.parquet"}},
      {{"t.parquet", "hard.parquet"}, {}, SharedFile{0, 1, "t.parquet", "hard.parquet"}},
      {{"t.parquet", "soft.parquet", "hard.parquet"}, {.writes_through_links = false},
       std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.targets[0] + " " + c.targets[1]);
    const std::optional<SharedFile> shared = FindSharedFile(c.targets, c.rules);
    ASSERT_EQ(shared.has_value(), c.shared.has_value());
    if (!shared) continue;
    EXPECT_EQ(shared->first, c.shared->first);
    EXPECT_EQ(shared->second, c.shared->second);
    EXPECT_EQ(shared->first_name, c.shared->first_name);
    EXPECT_EQ(shared->second_name, c.shared->second_name);
  }
}

// A split copy's target stands for all its parts: two targets meet when any
// part of one is any part of the other, with the part numbers five digits,
// or more without a leading zero.
TEST_F(SameFileTest, PatternsWhosePartsMeet) {
  const struct {
    std::string a, b;
    std::string a_part, b_part;  // empty: they never meet
  } kCases[] = {
      {"o.parquet", "o-{part}.parquet", "o-00000.parquet", "o-00000.parquet"},
      {"{part}/x.parquet", "./{part}/x.parquet", "00000/x.parquet", "./00000/x.parquet"},
      {"link/{part}.parquet", "real/{part}.parquet", "link/00000.parquet",
       "real/00000.parquet"},
      {"x1{part}.parquet", "x{part}.parquet", "x100000.parquet", "x100000.parquet"},
      {"{part}.parquet", "1{part}.parquet", "100000.parquet", "100000.parquet"},
      {"{part}.parquet", "0{part}.parquet", "", ""},
      {"{part}{part}", "{part}", "", ""},
      {"a.parquet", "b.parquet", "", ""},
      {"a.parquet", "a-{part}.parquet.bak", "", ""},
      {"{part}-a.parquet", "{part}-b.parquet", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.a + " " + c.b);
    const std::vector<std::string> targets = {c.a, c.b};
    const std::optional<SharedFile> shared = FindSharedFile(targets, {.split = true});
    ASSERT_EQ(shared.has_value(), !c.a_part.empty());
    if (!shared) continue;
    EXPECT_EQ(shared->first_name, c.a_part);
    EXPECT_EQ(shared->second_name, c.b_part);
  }
}

}  // namespace
}  // namespace rowhaul::app
