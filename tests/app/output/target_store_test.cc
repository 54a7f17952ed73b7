/*
 * Runs a local file store and an in-memory one through create, write, seal and commit, and checks
 * which store a target name selects. In the local tests a sealed file is either committed or
 * dropped by leaving its scope, and the folder listing then shows which names survive. The
 * in-memory store is handed to a part splitter by pointer. Its map from path to bytes is shared
 * with the files it creates, which fill it only when they are committed. The last tests check
 * object names without a network.
 */
#include "app/output/target_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/output/local_files.h"
#include "app/output/part_splitter.h"
#include "app/output/s3_objects.h"
#include "base/sha256.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

using testing::DirectoryNames;
using testing::ReadFile;

// Hashes the whole string in one go, so a store's sum, however it was gathered, is compared with
// one built from the expected bytes.
std::string Sha256Of(const std::string& bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.HexDigest();
}

Status Write(TargetFile& file, const std::string& bytes) {
  return file.output().Append(bytes);
}

// The local store's contract: an atomic file is invisible until its
// commit, and an uncommitted one leaves nothing; a plain file is written
// at its name; facts are the size and SHA-256 of the bytes written.
TEST(LocalFilesTest, CreateCommitAbortAndFacts) {
  const struct {
    const char* name;
    bool atomic;
    bool commit;
    const char* seen_before_commit;  // the target's content while unsealed
    const char* seen_after;
  } kCases[] = {
      {"atomic, committed", true, true, "earlier", "new bytes"},
      {"atomic, dropped", true, false, "earlier", "earlier"},
      {"plain, committed", false, true, "new bytes", "new bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string target = dir.File("t.parquet");
    std::ofstream(target) << "earlier";
    TargetStore& store = StoreFor(target);
    EXPECT_EQ(&store, &LocalFiles());
    {
      Result<std::unique_ptr<TargetFile>> file =
          store.Create(target, {.atomic = c.atomic});
      ASSERT_TRUE(file.ok()) << file.status().message();
      ASSERT_TRUE(Write(**file, "new bytes").ok());
      // The file is written but not committed here, so an atomic target must still read "earlier"
      // and its temporary file must not be listed, while a plain target already reads "new bytes".
      EXPECT_EQ(ReadFile(target), c.seen_before_commit);
      EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"t.parquet"});
      ASSERT_TRUE((*file)->Seal().ok());
      // Facts are taken after Seal and before the move into the list below, because the move
      // leaves `file` without its TargetFile.
      Result<TargetStore::Facts> facts = store.FactsOf(**file);
      ASSERT_TRUE(facts.ok()) << facts.status().message();
      EXPECT_EQ(facts->bytes, 9u);
      EXPECT_EQ(facts->sha256, Sha256Of("new bytes"));
      // In the dropped case `file` goes out of scope at the end of this block, and its destructor
      // has to discard the temporary file. That is why the block closes before the target is read
      // again.
      if (c.commit) {
        std::vector<std::unique_ptr<TargetFile>> sealed;
        sealed.push_back(std::move(file).value());
        ASSERT_TRUE(store.Commit(sealed).ok());
      }
    }
    EXPECT_EQ(ReadFile(target), c.seen_after);
    EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"t.parquet"});
    // Reading back by name gives the sum of whichever content stayed: "new bytes" after a commit,
    // "earlier" after a drop.
    Result<TargetStore::Facts> at = store.FactsAt(target);
    ASSERT_TRUE(at.ok());
    EXPECT_EQ(at->sha256, Sha256Of(c.seen_after));
  }
}

// What resume reads: only a regular file found at the very name; anything
// else is refused at once, without waiting on a pipe or reading a device.
TEST(LocalFilesTest, FactsAtReadOnlyARegularFileAtThatName) {
  testing::TempDir dir;
  std::ofstream(dir.File("file")) << "bytes";
  std::filesystem::create_symlink(dir.File("file"), dir.File("link"));
  // Nothing opens this pipe for writing, so a blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder"));
  const struct {
    const char* name;
    const char* error;  // empty: read
  } kCases[] = {
      {"file", ""},
      {"link", "Too many levels of symbolic links"},
      {"fifo", "not a regular file"},
      {"folder", "not a regular file"},
      {"missing", "No such file or directory"},
      {"/dev/zero", "not a regular file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A name with a leading slash is used as it is, so /dev/zero is the real device, which has no
    // end to read up to.
    const std::string path = c.name[0] == '/' ? c.name : dir.File(c.name);
    Result<TargetStore::Facts> facts = LocalFiles().FactsAt(path);
    if (c.error[0] == '\0') {
      ASSERT_TRUE(facts.ok()) << facts.status().message();
      EXPECT_EQ(facts->bytes, 5u);
      EXPECT_EQ(facts->sha256, Sha256Of("bytes"));
    } else {
      EXPECT_EQ(facts.status().message(), "read " + path + ": " + c.error);
    }
  }
}

// A set commits all its files or none: dropped, or with one of its
// temporary files gone before the commit (taken by another run for a
// killed run's leftover), no file of it is renamed.
TEST(LocalFilesTest, SealedSetCommitsTogetherOrNotAtAll) {
  enum class End { kCommit, kDrop, kOneGone };
  for (const End end : {End::kCommit, End::kDrop, End::kOneGone}) {
    SCOPED_TRACE(static_cast<int>(end));
    testing::TempDir dir;
    {
      SealedSet set(LocalFiles());
      std::string last_temporary;
      // Files are added out of order, so the set cannot count on getting order 0 first. The last
      // one added is p-1, and last_temporary ends up naming its temporary file.
      for (const int order : {2, 0, 1}) {
        const std::string path = dir.File("p-" + std::to_string(order));
        Result<std::unique_ptr<TargetFile>> file =
            LocalFiles().Create(path, {.atomic = true});
        ASSERT_TRUE(file.ok());
        ASSERT_TRUE(Write(**file, std::to_string(order)).ok());
        ASSERT_TRUE((*file)->Seal().ok());
        last_temporary = (*file)->SealedPath();
        std::vector<std::unique_ptr<TargetFile>> files;
        files.push_back(std::move(file).value());
        set.Add(order, std::move(files));
      }
      if (end == End::kOneGone) {
        // Without p-1's temporary file CommitAll has to fail before its first rename. If it
        // renamed in order and stopped at the gap, p-0 would stay behind and the empty listing
        // below would not hold.
        ASSERT_EQ(::unlink(last_temporary.c_str()), 0);
        EXPECT_FALSE(set.CommitAll().ok());
      } else if (end == End::kCommit) {
        ASSERT_TRUE(set.CommitAll().ok());
      }
    }
    // The set is out of scope by now, so the temporary files of a dropped or failed set must be
    // gone too, not just the final names.
    EXPECT_EQ(DirectoryNames(dir.path()),
              end == End::kCommit ? (std::vector<std::string>{"p-0", "p-1", "p-2"})
                                  : std::vector<std::string>{});
  }
}

// Another kind of storage behind the same seam: files held in memory, with
// no descriptor and no local path. The splitter writes, commits and clears
// earlier parts through it alone.
class MemoryStore : public TargetStore {
 public:
  // Bytes kept in memory, with no file descriptor.
  class File : public TargetFile, public parquet::OutputFile {
   public:
    // Keeps a bare pointer to the store, so the store must outlive its files.
    File(MemoryStore* store, std::string path) : store_(store), path_(std::move(path)) {}
    Status Append(std::string_view data) override {
      if (sealed_) return Status::Error("write " + path_ + ": sealed");
      bytes_.append(data);
      return Status::Ok();
    }
    parquet::OutputFile& output() override { return *this; }
    uint64_t bytes_written() const override { return bytes_.size(); }
    Status Seal() override {
      sealed_ = true;
      return Status::Ok();
    }
    // Puts the bytes into the store's map, over any earlier content of the same path. Until then
    // the file is not to be found there.
    Status Replace(const TemporaryFilesLock&) override {
      store_->files[path_] = bytes_;
      return Status::Ok();
    }
    std::string ReplacedIn() const override { return ""; }
    std::string SealedPath() const override { return ""; }
    const std::string& bytes() const { return bytes_; }

   private:
    MemoryStore* store_;
    std::string path_;
    std::string bytes_;
    bool sealed_ = false;
  };

  Result<std::unique_ptr<TargetFile>> Create(const std::string& path,
                                             const CreateOptions&) override {
    return std::unique_ptr<TargetFile>(std::make_unique<File>(this, path));
  }
  Status Commit(std::span<const std::unique_ptr<TargetFile>> sealed) override {
    const TemporaryFilesLock held;
    for (const auto& file : sealed) ROWHAUL_RETURN_IF_ERROR(file->Replace(held));
    return Status::Ok();
  }
  Status CheckReplaceable(const std::string&) override { return Status::Ok(); }
  Status CreateFolders(const std::string&) override { return Status::Ok(); }
  // Lists the files directly in `folder`, which must end in a slash, because a slash in the rest
  // of the path rules a file out. With "mem/", "mem/o-00007.parquet" gives "o-00007.parquet" and
  // "mem/a/x" is left out; with "mem" the slash at index 3 would leave out both.
  std::vector<Entry> List(const std::string& folder) override {
    std::vector<Entry> entries;
    for (const auto& [path, bytes] : files) {
      if (path.starts_with(folder) &&
          path.find('/', folder.size()) == std::string::npos) {
        entries.push_back({path.substr(folder.size()), EntryKind::kFile});
      }
    }
    return entries;
  }
  Status RemoveFile(const std::string& path) override {
    files.erase(path);
    removed.push_back(path);
    return Status::Ok();
  }
  // The cast is unchecked, so `sealed` has to be a file that Create of this class returned.
  Result<Facts> FactsOf(const TargetFile& sealed) override {
    const std::string& bytes = static_cast<const File&>(sealed).bytes();
    return Facts{bytes.size(), Sha256Of(bytes)};
  }
  Result<Facts> FactsAt(const std::string& path) override {
    return Facts{files.at(path).size(), Sha256Of(files.at(path))};
  }

  std::map<std::string, std::string> files;
  // Paths in the order of the RemoveFile calls, noted even when the map did not hold them.
  std::vector<std::string> removed;
};

TEST(TargetStoreTest, PartsGoThroughTheStoreTheyAreGiven) {
  MemoryStore memory;
  memory.files["mem/o-00007.parquet"] = "an earlier run's part";
  memory.files["mem/other.parquet"] = "not a part";
  testing::TempDir dir;
  const std::string working_folder = std::filesystem::current_path();
  // The target path is relative, so anything written to disk past the store would land in this
  // empty folder, where the last check of the test would find it.
  std::filesystem::current_path(dir.path());
  parquet::ColumnSpec column;
  column.name = "v";
  Result<parquet::FileSchema> schema = parquet::BuildFileSchema("o", {&column, 1});
  ASSERT_TRUE(schema.ok());
  PartSplitter::Settings settings;
  // Five rows at two a part make parts of 2, 2 and 1 rows, numbered 00000 to 00002.
  settings.limits.max_rows = 2;
  settings.store = &memory;
  settings.checksums = true;
  PartSplitter splitter("mem/o.parquet", *schema, settings);
  ASSERT_TRUE(splitter.Open().ok());
  for (int row = 0; row < 5; ++row) {
    const std::string text = "row " + std::to_string(row);
    const parquet::Field field = parquet::Field::Bytes(text);
    ASSERT_TRUE(splitter.Write({&field, 1}).ok());
  }
  const Status finished = splitter.Finish();
  // Restored before the ASSERT, which returns from the test when it fails and would leave later
  // tests in a deleted folder.
  std::filesystem::current_path(working_folder);
  ASSERT_TRUE(finished.ok()) << finished.message();

  std::vector<std::string> names;
  for (const auto& [path, bytes] : memory.files) names.push_back(path);
  EXPECT_EQ(names,
            (std::vector<std::string>{"mem/o-00000.parquet", "mem/o-00001.parquet",
                                      "mem/o-00002.parquet", "mem/other.parquet"}));
  // Part 00007 lies beyond the three new parts and must go, while other.parquet does not look like
  // a part of this target and stays.
  EXPECT_EQ(memory.removed, std::vector<std::string>{"mem/o-00007.parquet"});
  for (const WrittenFile& file : splitter.written()) {
    const std::string& bytes = memory.files.at(file.path);
    // A Parquet file begins and ends with PAR1, so a part committed without its footer fails here.
    EXPECT_TRUE(bytes.starts_with("PAR1") && bytes.ends_with("PAR1")) << file.path;
    EXPECT_EQ(file.sha256, Sha256Of(bytes));
  }
  EXPECT_TRUE(DirectoryNames(dir.path()).empty());
}

TEST(TargetStoreTest, ObjectsAreTheTargetsNamedS3Url) {
  const struct {
    const char* target;
    bool object;
  } cases[] = {
      {"s3://bucket/key.parquet", true},      {"s3://bucket/{part}/key.parquet", true},
      {"s3:/bucket/key.parquet", false},      {"S3://bucket/key.parquet", false},
      {"out/s3://bucket/key.parquet", false}, {"key.parquet", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(&StoreFor(c.target), c.object ? &S3Objects() : &LocalFiles());
  }
}

// What the run refuses before connecting, whatever the environment holds.
TEST(TargetStoreTest, ObjectNamesAreCheckedBeforeAnyRequest) {
  const struct {
    const char* target;
    const char* error;
  } cases[] = {
      {"s3://Bucket/key.parquet", "object location \"s3://Bucket/key.parquet\": "},
      {"s3://bucket", "object location \"s3://bucket\": "},
      {"s3://bucket/a/../key.parquet",
       "object location \"s3://bucket/a/../key.parquet\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Status checked = S3Objects().CheckReachable(c.target);
    ASSERT_FALSE(checked.ok());
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // reason after it open.
    EXPECT_EQ(checked.message().rfind(c.error, 0), 0u) << checked.message();
  }
  EXPECT_TRUE(LocalFiles().CheckReachable("s3:/bucket/key.parquet").ok());
}

}  // namespace
}  // namespace rowhaul::app
