/*
 * Checks the lock that keeps two runs from using one manifest. ManifestLock::Take creates a lock
 * file beside the manifest, writes the pid into it and returns an object that holds the lock until
 * it is destroyed, which also removes the file.
 */
#include "app/copy/manifest_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

TEST(ManifestLockTest, SecondHolderIsRefusedNamingTheFirst) {
  testing::TempDir dir;
  const std::string manifest = dir.File("m.json");
  {
    Result<std::unique_ptr<ManifestLock>> first = ManifestLock::Take(manifest);
    ASSERT_TRUE(first.ok()) << first.status().message();
    EXPECT_EQ(testing::ReadFile(dir.File("m.json.lock")),
              std::to_string(::getpid()) + "\n");
    // Both attempts come from one process, so the lock has to conflict between holders and not
    // merely between processes; the pid in the message is this test's own.
    Result<std::unique_ptr<ManifestLock>> second = ManifestLock::Take(manifest);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.status().message(),
              "manifest " + manifest + " is in use by another run (pid " +
                  std::to_string(::getpid()) + "); wait for it to end");
  }
  // Let go: the file is gone and the lock can be taken again.
  EXPECT_FALSE(std::filesystem::exists(dir.File("m.json.lock")));
  EXPECT_TRUE(ManifestLock::Take(manifest).ok());
}

// A lock file a killed run left behind is taken over.
TEST(ManifestLockTest, LeftoverLockFileIsTakenOver) {
  testing::TempDir dir;
  // The file exists but nobody holds a lock on it, so its presence alone must not refuse the run.
  // The old text is longer than usual pids, so digits left over from it would show in the
  // comparison below.
  std::ofstream(dir.File("m.json.lock")) << "99999999\n";
  Result<std::unique_ptr<ManifestLock>> lock = ManifestLock::Take(dir.File("m.json"));
  ASSERT_TRUE(lock.ok()) << lock.status().message();
  EXPECT_EQ(testing::ReadFile(dir.File("m.json.lock")),
            std::to_string(::getpid()) + "\n");
}

TEST(ManifestLockTest, LongNamesStayWithinTheLimit) {
  testing::TempDir dir;
  // With a suffix of five characters such as ".lock", 250 reaches 255 exactly and 255 would go
  // past it, so the longer name needs another form.
  for (const size_t length : {250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string manifest = dir.File(std::string(length, 'm'));
    const std::string lock_path = ManifestLockPath(manifest);
    EXPECT_LE(lock_path.size() - dir.path().size() - 1, 255u);
    EXPECT_TRUE(ManifestLock::Take(manifest).ok());
  }
}

}  // namespace
}  // namespace rowhaul::app
