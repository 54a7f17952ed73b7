/*
 * Checks that a split manifest comes back from disk as it was written, that differing settings are
 * reported by name, and that a failed or interrupted write leaves no temporary file.
 * SampleManifest supplies a filled-in manifest for the tests to store with WriteManifest in a
 * fresh folder and load with ReadManifest, and Names lists what that folder then holds. Refused
 * reads are compared with their whole message, so a change of wording has to be made here too. The
 * last test forks a writer and depends on the order in which it is stopped, signalled and resumed.
 */
#include "app/copy/split_manifest.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/output/temporary_files.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

using namespace std::chrono_literals;

SplitKey Key(std::string_view text) {
  Result<SplitKey> key = ParseSplitKey(text);
  // ASSERT macros return void and cannot be used in a function that yields a value, so a bad
  // literal is only recorded here and the default key lets the caller run on.
  EXPECT_TRUE(key.ok()) << text << ": " << key.status().message();
  return key.ok() ? *key : SplitKey{};
}

// Leaves `ended` unset and lists ranges 0 and 2 of three, so the manifest stands for an unfinished
// run with a gap at index 1. One range has two files and the other has one, which makes a mix-up
// between ranges show.
Manifest SampleManifest() {
  Manifest manifest;
  manifest.settings = {.query = "SELECT \"x\"",
                       .target = "out/o.parquet",
                       .split_by = "k`",
                       .low = Key("2024-01-01"),
                       .high = Key("2024-12-31"),
                       .splits = 3,
                       .slice_index = 1,
                       .slice_count = 2,
                       .typing = "exact",
                       .layout = "compact",
                       .codec = "zstd",
                       .compression_level = 7,
                       .max_rows_per_file = 100,
                       .max_file_size = 0,
                       .session_time_zone = "SYSTEM (CET)",
                       .consistent = false};
  manifest.started = "2026-01-01T00:00:00Z";
  manifest.columns = {{"k", "BYTE_ARRAY", "STRING"}, {"n", "INT64", ""}};
  // The literal 3 has to stay equal to settings.splits above, or the ranges would not belong to
  // the settings.
  const std::vector<SplitRange> ranges =
      MakeSplitRanges(manifest.settings.low, manifest.settings.high, 3);
  manifest.ranges.push_back(
      {ranges[0], {{"a-0.parquet", 3, 100, "ab"}, {"a-1.parquet", 1, 50, "cd"}}});
  manifest.ranges.push_back({ranges[2], {{"c.parquet", 0, 30, "ef"}}});
  return manifest;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  // directory_iterator gives entries in no particular order, so the names are sorted to make
  // comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SplitManifestTest, WrittenWholeAndReadBack) {
  testing::TempDir dir;
  const std::string path = dir.File("m.json");
  // A path with no file is not an error: the Result is ok and holds an empty optional.
  EXPECT_FALSE(ReadManifest(path)->has_value());
  const Manifest manifest = SampleManifest();
  ASSERT_TRUE(WriteManifest(path, manifest).ok());
  Result<std::optional<Manifest>> read = ReadManifest(path);
  ASSERT_TRUE(read.ok()) << read.status().message();
  ASSERT_TRUE(read->has_value());
  // The first star opens the Result and the second the optional, so both are asserted beforehand.
  // The reference points into `read`, which has to outlive it.
  const Manifest& back = **read;
  EXPECT_EQ(back.settings, manifest.settings);
  EXPECT_TRUE(SettingsDifferences(back.settings, manifest.settings).empty());
  EXPECT_EQ(back.ended, "");
  EXPECT_EQ(back.columns, manifest.columns);
  // The loop below indexes both lists, so a wrong count has to end the test here.
  ASSERT_EQ(back.ranges.size(), 2u);
  for (size_t index = 0; index < 2; ++index) {
    EXPECT_EQ(back.ranges[index].range.index, manifest.ranges[index].range.index);
    EXPECT_EQ(back.ranges[index].range.lower, manifest.ranges[index].range.lower);
    EXPECT_EQ(back.ranges[index].range.upper, manifest.ranges[index].range.upper);
    ASSERT_EQ(back.ranges[index].files.size(), manifest.ranges[index].files.size());
    EXPECT_EQ(back.ranges[index].files[0].sha256, manifest.ranges[index].files[0].sha256);
  }
  // Only the manifest itself is left: the temporary file was renamed.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"m.json"});
  const std::string text = testing::ReadFile(path);
  EXPECT_NE(text.find("\"complete\": false"), std::string::npos);
  // The column list is kept once, however many parts there are.
  size_t listed = 0;
  // Two columns give two matches. A list repeated for each of the two ranges would give four, and
  // one for each of the three files six.
  for (size_t at = text.find("\"physical_type\""); at != std::string::npos;
       at = text.find("\"physical_type\"", at + 1)) {
    ++listed;
  }
  EXPECT_EQ(listed, 2u);
}

// Each case alters one setting and expects exactly one name back, so a change that is missed and a
// change reported under two names both fail. A single space added to the query already counts as a
// difference.
TEST(SplitManifestTest, DifferencesNameTheSetting) {
  const ManifestSettings kept = SampleManifest().settings;
  const struct {
    const char* name;
    void (*change)(ManifestSettings&);
  } cases[] = {
      {"--exact-types", [](ManifestSettings& s) { s.typing = "by_type_name"; }},
      {"--layout", [](ManifestSettings& s) { s.layout = "fixed"; }},
      {"--compression", [](ManifestSettings& s) { s.codec = "snappy"; }},
      {"--compression-level", [](ManifestSettings& s) { s.compression_level.reset(); }},
      {"--max-rows-per-file", [](ManifestSettings& s) { s.max_rows_per_file = 0; }},
      {"--max-file-size", [](ManifestSettings& s) { s.max_file_size = 1 << 20; }},
      {"the session time zone",
       [](ManifestSettings& s) { s.session_time_zone = "+00:00"; }},
      {"--consistent", [](ManifestSettings& s) { s.consistent = true; }},
      {"the query", [](ManifestSettings& s) { s.query += " "; }},
      {"--splits", [](ManifestSettings& s) { s.splits = 4; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a new copy, otherwise the changes would add up and later cases would
    // report several names.
    ManifestSettings run = kept;
    c.change(run);
    EXPECT_EQ(SettingsDifferences(kept, run), std::vector<std::string>{c.name});
  }
}

TEST(SplitManifestTest, FollowsTheUmaskAndTakesLongNames) {
  testing::TempDir dir;
  // The umask belongs to the whole process. It is put back before the first ASSERT, because an
  // early return would leave 027 in force for later tests.
  const mode_t old_mask = ::umask(027);
  // With ".tmp-" and six more characters this name would reach 261 bytes, over the 255 that common
  // Linux file systems allow, so the temporary name cannot be the full name with a suffix.
  const std::string long_name = dir.File(std::string(250, 'm'));
  const Status long_written = WriteManifest(long_name, SampleManifest());
  const Status short_written = WriteManifest(dir.File("m.json"), SampleManifest());
  ::umask(old_mask);
  ASSERT_TRUE(long_written.ok()) << long_written.message();
  ASSERT_TRUE(short_written.ok()) << short_written.message();
  EXPECT_EQ(Names(dir.path()),
            (std::vector<std::string>{"m.json", std::string(250, 'm')}));
  struct stat info;
  ASSERT_EQ(::stat(dir.File("m.json").c_str(), &info), 0);
  // 0666 with the bits of 027 cleared is 0640. A file kept at the 0600 that mkstemp gives would
  // fail here. The mask 0777 drops the file type bits.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Taking off the folder and its slash leaves the file name part of the prefix, which must have
  // room for six more characters.
  EXPECT_LE(ManifestTemporaryPrefix(long_name).size() - dir.path().size() - 1 + 6, 255u);
  EXPECT_TRUE(ReadManifest(long_name).ok());
}

// nlohmann refuses text that is not UTF-8 by throwing; the write says so.
TEST(SplitManifestTest, TextThatIsNotUtf8IsAnErrorNotAnAbort) {
  testing::TempDir dir;
  Manifest manifest = SampleManifest();
  // In UTF-8 the byte 0xE9 opens a three-byte sequence, and the "." after it cannot continue one,
  // so the text is invalid.
  manifest.settings.target = "out/caf\xe9.parquet";
  const Status written = WriteManifest(dir.File("m.json"), manifest);
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.message().find("manifest " + dir.File("m.json") + ": "),
            std::string::npos);
  EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(SplitManifestTest, ReadRefusalsNameTheFileAndNeverItsContent) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  // A plain open of a FIFO for reading blocks until a writer opens it, and none does here, so only
  // the time limit ends that read.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::ofstream(dir.File("broken")) << "{\"version\": 2, \"query\": \"tok-secret";
  std::ofstream(dir.File("old")) << "{\"version\": 1, \"query\": \"tok-secret\"}";
  std::ofstream(dir.File("partial")) << "{\"version\": 2, \"query\": \"tok-secret\"}";
  // The broken text is 35 bytes long, so byte 36 in its message is the position just past the end.
  // /dev/zero never ends, so that read stops only because of the size limit.
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.File("folder"), "is a directory"},
      {dir.File("broken"), "not valid JSON (at byte 36)"},
      {dir.File("old"),
       "written in format 1, which does not record the settings a resumed run must "
       "share; "
       "remove it, or run without --resume"},
      {dir.File("partial"), "not a manifest of this tool (key 'target' not found)"},
      {dir.File("fifo"), "a pipe (FIFO) that no writer opened within 300ms (--timeout)"},
      {"/dev/zero", "larger than 64 MiB; not a manifest this tool writes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    Result<std::optional<Manifest>> read = ReadManifest(c.path, 300ms);
    // The bound is far above the 300ms limit so that a slow machine passes, while a read that
    // hangs for long does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.status().message(), "manifest " + c.path + ": " + c.message);
    // Parse errors from nlohmann can quote the text last read, so passing them on unchanged could
    // put part of a query into the message.
    EXPECT_EQ(read.status().message().find("secret"), std::string::npos);
  }
}

// A terminating signal during a write leaves no temporary file: the name is
// registered before the file exists.
TEST(SplitManifestTest, SignalLeavesNoTemporaryFile) {
  testing::TempDir dir;
  Manifest big = SampleManifest();
  // The 40000 extra ranges make each write long enough for the parent to see the temporary file.
  for (int index = 0; index < 40000; ++index) {
    ManifestRange done;
    done.range.index = 3 + index;
    done.files.push_back({dir.File(std::to_string(index) + ".parquet"), 1, 1, "ab"});
    big.ranges.push_back(std::move(done));
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Called in the child only, so the signal handling of the test process stays as it was.
    RemoveTemporaryFilesOnSignal();
    // The child never leaves this loop by itself, so it cannot run on into the parent's checks; a
    // signal has to end it.
    for (;;) (void)WriteManifest(dir.File("m.json"), big);
  }
  // Stop the writer while its temporary file exists, then end it.
  auto temporary_exists = [&dir] {
    const std::vector<std::string> names = Names(dir.path());
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
      return name.find(".tmp-") != std::string::npos;
    });
  };
  bool caught = false;
  int status = 0;
  for (int attempt = 0; attempt < 100000 && !caught; ++attempt) {
    if (!temporary_exists()) continue;
    ::kill(child, SIGSTOP);
    ::waitpid(child, &status, WUNTRACED);
    // The file may have been renamed between the first look and the stop, so it is looked for
    // again once waitpid has reported the child as stopped. If it is gone, the child resumes and
    // the search goes on.
    caught = temporary_exists();
    if (!caught) ::kill(child, SIGCONT);
  }
  ::kill(child, SIGTERM);
  ::kill(child, SIGCONT);
  ::waitpid(child, &status, 0);
  // Checked only after the child has been ended and reaped, so a failure leaves no process behind.
  // SIGTERM was sent while the child was stopped and stays pending until SIGCONT, so the child
  // gets no chance to finish its write first.
  ASSERT_TRUE(caught);
  // The child must be seen to die from a signal; one that cleaned up and then called exit would
  // fail.
  EXPECT_TRUE(WIFSIGNALED(status));
  for (const std::string& name : Names(dir.path())) {
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace rowhaul::app
