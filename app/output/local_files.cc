/*
 * Implements the TargetStore interface on the local file system and hands out one shared instance.
 * Opening, committing, folder creation and the replaceability check are passed on to free
 * functions; listing, removal and fact gathering are done here with system calls. Both fact
 * methods meet in one routine that opens, checks and hashes, and differ in whether a symlink is
 * followed. The class has no data members, so calls share no state.
 */
#include "app/output/local_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/output/atomic_target.h"
#include "app/output/part_names.h"
#include "base/sha256.h"

namespace rowhaul::app {
namespace {

class LocalFileStore : public TargetStore {
 public:
  Result<std::unique_ptr<TargetFile>> Create(const std::string& path,
                                             const CreateOptions& options) override {
    return options.atomic ? OpenAtomicTarget(path)
                          : OpenTargetFile(path, options.reader_wait);
  }

  Status Commit(std::span<const std::unique_ptr<TargetFile>> sealed) override {
    return PutInPlace(sealed);
  }

  Status CheckReplaceable(const std::string& path) override {
    // The qualifier matters: an unqualified call would find this member first and recurse without
    // end.
    return app::CheckReplaceable(path);
  }

  Status CreateFolders(const std::string& path) override {
    return CreateParentFolders(path);
  }

  std::vector<Entry> List(const std::string& folder) override {
    std::vector<Entry> entries;
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    // A folder that cannot be opened, a missing one included, is reported as empty.
    if (listing == nullptr) return entries;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back({name, KindOf(entry->d_type, folder, name)});
    }
    ::closedir(listing);
    return entries;
  }

  // Checked again here: what is no longer a regular file is not this
  // tool's to remove.
  Status RemoveFile(const std::string& path) override {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Status::Ok();
    // The file may vanish between the two calls; ENOENT then still means it is gone.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Status::Error("remove " + path + ": " + std::strerror(errno));
    }
    return Status::Ok();
  }

  // A part written directly may be reached through a symlink at its name.
  Result<Facts> FactsOf(const TargetFile& sealed) override {
    return FactsOfFile(sealed.SealedPath(), /*follow=*/true);
  }

  // Only a regular file is read, and not through a symlink: a pipe or a
  // device in a file's place would block or never end.
  Result<Facts> FactsAt(const std::string& path) override {
    return FactsOfFile(path, /*follow=*/false);
  }

 private:
  static Result<Facts> FactsOfFile(const std::string& path, bool follow) {
    // O_NONBLOCK lets the open of a FIFO with no writer return at once, so the type check can then
    // refuse it; O_NOFOLLOW fails on a symlink in the last component only.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return Status::Error("read " + path + ": " + std::strerror(errno));
    // An error text is built from errno in here, before close can change errno.
    Result<Facts> facts = FactsOfOpenFile(fd, path);
    ::close(fd);
    return facts;
  }

  static Result<Facts> FactsOfOpenFile(int fd, const std::string& path) {
    struct stat info;
    if (::fstat(fd, &info) != 0)
      return Status::Error("read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
      return Status::Error("read " + path + ": not a regular file");
    Sha256 hash;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Status::Error("read " + path + ": " + std::strerror(errno));
      if (n == 0) break;
      hash.Update(std::string_view(buffer, static_cast<size_t>(n)));
    }
    return Facts{static_cast<uint64_t>(info.st_size), hash.HexDigest()};
  }

  static EntryKind KindOf(unsigned char type, const std::string& folder,
                          const std::string& name) {
    // Some file systems leave d_type unset. lstat, like d_type, describes a symlink itself, so a
    // link is kOther either way.
    if (type == DT_UNKNOWN) {
      struct stat info;
      // Joined without a separator, so a non-empty `folder` has to end in a slash.
      const std::string path = (folder.empty() ? "" : folder) + name;
      if (::lstat(path.c_str(), &info) != 0) return EntryKind::kOther;
      if (S_ISREG(info.st_mode)) return EntryKind::kFile;
      return S_ISDIR(info.st_mode) ? EntryKind::kFolder : EntryKind::kOther;
    }
    if (type == DT_REG) return EntryKind::kFile;
    return type == DT_DIR ? EntryKind::kFolder : EntryKind::kOther;
  }
};

}  // namespace

TargetStore& LocalFiles() {
  // Never deleted, so references to the store stay valid while static objects are destroyed at
  // exit.
  static LocalFileStore* store = new LocalFileStore();
  return *store;
}

}  // namespace rowhaul::app
