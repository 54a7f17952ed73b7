#include "app/output/part_leftovers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/output/local_files.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

namespace fs = std::filesystem;

// Makes `entry` under `dir`: a file, or with a prefix "dir:", "link:" or
// "fifo:" that kind of entry.
void Make(const testing::TempDir& dir, const std::string& entry) {
  const size_t colon = entry.find(':');
  const std::string kind = colon == std::string::npos ? "file" : entry.substr(0, colon);
  const std::string path =
      dir.File(colon == std::string::npos ? entry : entry.substr(colon + 1));
  fs::create_directories(fs::path(path).parent_path());
  if (kind == "dir") {
    fs::create_directories(path);
  } else if (kind == "link") {
    fs::create_symlink(dir.File("elsewhere"), path);
  } else if (kind == "fifo") {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  } else {
    std::ofstream(path) << "old";
  }
}

std::string NameOf(const std::string& entry) {
  const size_t colon = entry.find(':');
  return colon == std::string::npos ? entry : entry.substr(colon + 1);
}

// Every entry under `dir`, folders left out unless empty.
std::vector<std::string> Entries(const testing::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_directory() && !fs::is_empty(entry.path()) && !entry.is_symlink())
      continue;
    names.push_back(fs::relative(entry.path(), dir.path()).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Only regular files whose names the target's pattern gives are listed:
// parts of any number, with nesting the parts of parts, and the temporary
// files of either. Everything else stays, whatever its name looks like.
TEST(PartLeftoversTest, OnlyNamesOfThePatternAreListed) {
  const struct {
    const char* target;
    bool nested;
    std::vector<std::string> listed;
    std::vector<std::string> not_listed;
  } kCases[] = {
      {"o.parquet",
       true,
       {"o-00000.parquet", "o-00004-00001.parquet", "o-123456.parquet",
        "o-00003-123456.parquet", ".o-00005.parquet.AbC123.tmp",
        ".o-00002-00001.parquet.zzzzzz.tmp"},
       {"o.parquet", "o-0004.parquet", "o-00004.parquet.bak", "other-00004.parquet",
        "o-000004.parquet", "o-00004-0001.parquet", ".o-00005.parquet.AbC12.tmp",
        "x.o-00005.parquet.AbC123.tmp", ".o-00005.parquet.AbC1_3.tmp",
        ".o.parquet.AbC123.tmp", "dir:o-00006.parquet", "link:o-00008.parquet",
        "fifo:o-00009.parquet", "link:.o-00001.parquet.abcdef.tmp"}},
      {"o.parquet",
       false,
       {"o-00001.parquet", ".o-00001.parquet.abcdef.tmp"},
       {"o-00004-00001.parquet", ".o-00002-00001.parquet.zzzzzz.tmp"}},
      {"{part}/x.parquet",
       true,
       {"00000/x.parquet", "00003/x-00001.parquet", "00003/.x.parquet.abcdef.tmp",
        "00003/.x-00002.parquet.abcdef.tmp"},
       {"dir:00000", "00003/y.parquet", "0003/x.parquet", "00003/x.parquet.bak",
        "00004/sub/x.parquet"}},
      {"x{part}y{part}", true, {"x00002y00002", "x00002y00002-00001"}, {"x00002y00003"}},
      {"{part}.parquet",
       true,
       {"00001.parquet", "00001-00002.parquet"},
       {"0001.parquet"}},
      {".o",
       true,
       {".o-00001", ".o-00001-00002", "..o-00001.abcdef.tmp"},
       {".o", "..o.abcdef.tmp"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    testing::TempDir dir;
    for (const std::string& entry : c.listed) Make(dir, entry);
    for (const std::string& entry : c.not_listed) Make(dir, entry);
    PartLeftovers leftovers(LocalFiles(), dir.File(c.target), c.nested);
    ASSERT_TRUE(leftovers.RemoveTemporaries([](int) { return true; }).ok());
    ASSERT_TRUE(leftovers.RemoveFrom(0).ok());
    std::vector<std::string> expected;
    for (const std::string& entry : c.not_listed) expected.push_back(NameOf(entry));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir), expected);
  }
}

// What each call removes: temporaries of the parts a process owns, a
// part's files other than those just written (at once or put off), and
// whole parts from a number on. The folder is read once: a file that
// appears later is not the earlier run's.
TEST(PartLeftoversTest, EachCallRemovesItsShare) {
  testing::TempDir dir;
  for (const char* name :
       {"o-00000.parquet", "o-00000-00000.parquet", "o-00001-00000.parquet",
        "o-00001-00001.parquet", "o-00002.parquet", ".o-00003.parquet.abcdef.tmp",
        ".o-00002.parquet.abcdef.tmp", ".o-00001.parquet.abcdef.tmp"}) {
    Make(dir, name);
  }
  PartLeftovers leftovers(LocalFiles(), dir.File("o.parquet"), true);
  EXPECT_EQ(leftovers.folders_listed(), 1u);
  Make(dir, "o-00005.parquet");

  ASSERT_TRUE(leftovers.RemoveTemporaries([](int part) { return part % 2 == 0; }).ok());
  EXPECT_FALSE(fs::exists(dir.File(".o-00002.parquet.abcdef.tmp")));
  EXPECT_TRUE(fs::exists(dir.File(".o-00001.parquet.abcdef.tmp")));

  const std::vector<std::string> kept_0 = {dir.File("o-00000.parquet")};
  ASSERT_TRUE(leftovers.RemoveStale(0, kept_0).ok());
  EXPECT_TRUE(fs::exists(dir.File("o-00000.parquet")));
  EXPECT_FALSE(fs::exists(dir.File("o-00000-00000.parquet")));

  const std::vector<std::string> kept_1 = {dir.File("o-00001-00000.parquet")};
  leftovers.RemoveStaleLater(1, kept_1);
  EXPECT_TRUE(fs::exists(dir.File("o-00001-00001.parquet")));
  ASSERT_TRUE(leftovers.RemoveMarked().ok());
  EXPECT_FALSE(fs::exists(dir.File("o-00001-00001.parquet")));
  EXPECT_TRUE(fs::exists(dir.File("o-00001-00000.parquet")));
  // A temporary file is never taken for a stale part of a range.
  EXPECT_TRUE(fs::exists(dir.File(".o-00001.parquet.abcdef.tmp")));

  ASSERT_TRUE(leftovers.RemoveFrom(2).ok());
  EXPECT_EQ(Entries(dir),
            (std::vector<std::string>{".o-00001.parquet.abcdef.tmp", "o-00000.parquet",
                                      "o-00001-00000.parquet", "o-00005.parquet"}));
}

// Thousands of parts: one listing, and the removals of every range cost
// about as much as the listing itself.
TEST(PartLeftoversTest, ManyPartsAreListedOnce) {
  testing::TempDir dir;
  constexpr int kParts = 4000;
  for (int part = 0; part < kParts; ++part) {
    char name[64];
    std::snprintf(name, sizeof name, "o-%05d-00000.parquet", part);
    Make(dir, name);
  }
  const auto start = std::chrono::steady_clock::now();
  PartLeftovers leftovers(LocalFiles(), dir.File("o.parquet"), true);
  for (int part = 0; part < kParts; ++part) {
    char name[64];
    std::snprintf(name, sizeof name, "o-%05d.parquet", part);
    const std::vector<std::string> kept = {dir.File(name)};
    ASSERT_TRUE(leftovers.RemoveStale(part, kept).ok());
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(leftovers.folders_listed(), 1u);
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_TRUE(Entries(dir).empty());
}

// A plain --atomic target's temporary files of a killed run: exactly
// ".NAME.XXXXXX.tmp" regular files beside it.
TEST(PartLeftoversTest, TemporariesOfAPlainTarget) {
  testing::TempDir dir;
  const std::vector<std::string> removed = {".t.parquet.abcdef.tmp",
                                            ".t.parquet.ZZ9999.tmp"};
  const std::vector<std::string> kept = {"t.parquet",
                                         ".t.parquet.abcde.tmp",
                                         ".t.parquet.abcdef.tmp.1",
                                         ".u.parquet.abcdef.tmp",
                                         ".t-00000.parquet.abcdef.tmp",
                                         "dir:.t.parquet.qwerty.tmp",
                                         "link:.t.parquet.asdfgh.tmp"};
  for (const std::string& entry : removed) Make(dir, entry);
  for (const std::string& entry : kept) Make(dir, entry);
  ASSERT_TRUE(RemoveTemporariesOf(LocalFiles(), dir.File("t.parquet")).ok());
  std::vector<std::string> expected;
  for (const std::string& entry : kept) expected.push_back(NameOf(entry));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir), expected);
}

}  // namespace
}  // namespace rowhaul::app
