/*
 * Checks what stands between a copy and its manifest before the copy starts. PartNamedByManifest
 * tells whether the manifest's path would hit one of the files the copy writes, and
 * PrepareManifest refuses unusable manifest settings or else makes the folder and takes the lock.
 * The tests build real files, links, sockets and FIFOs in a temporary folder, then look at the
 * file system again afterwards, since a refusal must leave it unchanged.
 */
#include "app/copy/manifest_check.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

// A copy's parts named by the manifest in every way: spelled otherwise,
// through a symlink, as a hard link, as a part of a range cut by a limit.
TEST(ManifestCheckTest, ManifestNamingAPartIsFound) {
  testing::TempDir dir;
  // Part 0 is the one part that exists on disk. The links can be recognised through that file,
  // while names such as s-00001.parquet have to be recognised before there is any such file.
  std::filesystem::create_directory(dir.File("out"));
  std::ofstream(dir.File("out/s-00000.parquet")) << "PAR1";
  std::filesystem::create_symlink(dir.File("out/s-00000.parquet"), dir.File("link.json"));
  std::filesystem::create_hard_link(dir.File("out/s-00000.parquet"),
                                    dir.File("out/hard.json"));
  // A second way into the same folder: via/s-00002.parquet is out/s-00002.parquet, although the
  // two paths differ as text.
  std::filesystem::create_symlink(dir.File("out"), dir.File("via"));
  const std::string target = dir.File("out/s.parquet");
  const struct {
    std::string manifest;
    // The part is given back in the target's spelling, not the manifest's: out/./s-00001.parquet
    // comes back as out/s-00001.parquet. The number needs at least five digits, so s-123456 is a
    // part and s-0001 is not; the stem and the extension must be the target's too.
    std::string part;  // empty: none
  } cases[] = {
      {dir.File("out/s-00001.parquet"), dir.File("out/s-00001.parquet")},
      {dir.File("out/./s-00001.parquet"), dir.File("out/s-00001.parquet")},
      {dir.File("via/../out/s-00007.parquet"), dir.File("out/s-00007.parquet")},
      {dir.File("via/s-00002.parquet"), dir.File("out/s-00002.parquet")},
      {dir.File("out/s-00001-00003.parquet"), dir.File("out/s-00001-00003.parquet")},
      {dir.File("out/s-123456.parquet"), dir.File("out/s-123456.parquet")},
      {dir.File("out/s.parquet"), target},
      {dir.File("link.json"), dir.File("out/s-00000.parquet")},
      {dir.File("out/hard.json"), dir.File("out/s-00000.parquet")},
      {dir.File("m.json"), ""},
      {dir.File("out/s-0001.parquet"), ""},
      {dir.File("out/s-00001.json"), ""},
      {dir.File("out/t-00001.parquet"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    EXPECT_EQ(PartNamedByManifest(c.manifest, target), c.part);
  }
}

// Leaves a socket file at the path for the test below and returns whether that worked.
bool MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  // std::string::copy adds no terminating zero. The zeroed address supplies it, and the length
  // check above keeps one byte free for it.
  path.copy(address.sun_path, path.size());
  // bind is what creates the file. Closing the descriptor does not remove it, so the path still
  // holds a socket when the check runs.
  const bool bound =
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Refused before anything connects, and whatever stands at the path stays.
TEST(ManifestCheckTest, RefusalsLeaveThePathAsItWas) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(MakeSocket(dir.File("sock")));
  std::filesystem::create_directory(dir.File("folder"));
  // Making a device node takes privilege, so a run as root makes its own and other runs name
  // /dev/null itself. The look at the node after the loop depends on the same flag.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::mknod(dir.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  std::filesystem::create_symlink("/dev/null", dir.File("to-null"));
  // A statement with nothing wrong in it, so that a refusal can only come from the manifest's path
  // or the flags. Its folder "out" does not exist, which the last check of this test relies on.
  const CopyStatement plain{
      .number = 1, .query = "SELECT 1", .path = dir.File("out/s.parquet")};
  // The byte E9 opens a three-byte sequence in UTF-8, and the "." after it cannot continue one, so
  // the path is not valid UTF-8. The query below has the same byte before a quote.
  const CopyStatement latin1{
      .number = 1, .query = "SELECT 1", .path = dir.File("caf\xe9.parquet")};
  const CopyStatement latin1_query{
      .number = 1, .query = "SELECT 'caf\xe9'", .path = dir.File("out/s.parquet")};
  const struct {
    std::string name;
    // Holds a pointer to one of the statements above, which therefore have to outlive this table.
    ManifestCheck check;
    std::string message;
  } cases[] = {
      {"FIFO",
       {.manifest = dir.File("fifo"), .statement = &plain},
       "--manifest " + dir.File("fifo") +
           " is a FIFO, not a regular file: a manifest replaces only a regular file"},
      {"socket",
       {.manifest = dir.File("sock"), .statement = &plain},
       "--manifest " + dir.File("sock") +
           " is a socket, not a regular file: a manifest replaces only a regular file"},
      {"directory",
       {.manifest = dir.File("folder"), .statement = &plain},
       "--manifest " + dir.File("folder") +
           " is a directory, not a regular file: a manifest replaces only a regular "
           "file"},
      {"device",
       {.manifest = root ? dir.File("null") : "/dev/null", .statement = &plain},
       "--manifest " + (root ? dir.File("null") : std::string("/dev/null")) +
           " is a character device, not a regular file: a manifest replaces only a "
           "regular "
           "file"},
      {"symlink to a device",
       {.manifest = dir.File("to-null"), .statement = &plain},
       "--manifest " + dir.File("to-null") +
           " is a symlink to a character device, not a regular file: a manifest replaces "
           "only "
           "a regular file"},
      {"a part",
       {.manifest = dir.File("out/s-00003.parquet"), .statement = &plain},
       "--manifest " + dir.File("out/s-00003.parquet") + " is " +
           dir.File("out/s-00003.parquet") +
           ", a file the copy writes; name another file"},
      {"target not UTF-8",
       {.manifest = dir.File("m.json"), .statement = &latin1},
       "--manifest cannot record the target path: it holds bytes that are not UTF-8, and "
       "a "
       "manifest is JSON text"},
      {"query not UTF-8",
       {.manifest = dir.File("m.json"), .statement = &latin1_query},
       "--manifest cannot record the query: it holds bytes that are not UTF-8, and a "
       "manifest "
       "is JSON text"},
      {"consistent resume",
       {.manifest = dir.File("m.json"),
        .resume = true,
        .consistent = true,
        .statement = &plain},
       "invalid value \"true\" for --resume: a --consistent run cannot be resumed, since "
       "the "
       "ranges copied again would read another snapshot than the parts kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status prepared = PrepareManifest(c.check);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.message(), c.message);
  }
  // lstat looks at the path itself. With stat, to-null would report the device behind the link,
  // and a link replaced by something else could go unnoticed.
  struct stat info;
  ASSERT_EQ(::lstat(dir.File("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(::lstat(dir.File("sock").c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  ASSERT_EQ(::lstat(dir.File("to-null").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  if (root) {
    ASSERT_EQ(::lstat(dir.File("null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
  // Three of the cases name m.json, which is a usable path, and are refused for other reasons;
  // they too must leave no lock file, and the target's folder must not have been made.
  EXPECT_FALSE(std::filesystem::exists(dir.File("m.json.lock")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
}

// The manifest's folder is made before the copy starts, and its lock held.
TEST(ManifestCheckTest, FolderIsMadeAndTheLockTaken) {
  testing::TempDir dir;
  const CopyStatement plain{
      .number = 1, .query = "SELECT 1", .path = dir.File("out/s.parquet")};
  // Neither meta nor meta/deeper exists yet, so both levels have to be created before the lock
  // file can be put beside the manifest.
  const Status prepared =
      PrepareManifest({.manifest = dir.File("meta/deeper/m.json"), .statement = &plain});
  ASSERT_TRUE(prepared.ok()) << prepared.message();
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("meta/deeper")));
  // PrepareManifest hands back just a Status, yet the lock file is still there after it returned,
  // with this process's pid in it: the lock does not end with the call.
  EXPECT_EQ(testing::ReadFile(dir.File("meta/deeper/m.json.lock")),
            std::to_string(::getpid()) + "\n");
}

}  // namespace
}  // namespace rowhaul::app
