#include "app/output/atomic_target.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "app/output/temporary_files.h"
#include "base/file_kind.h"
#include "base/random_name.h"

namespace rowhaul::app {
namespace {

std::string SystemError(const std::string& operation, const std::string& path) {
  return operation + " " + path + ": " + std::strerror(errno);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// ".NAME." + "XXXXXX" + ".tmp", with NAME cut between UTF-8 characters so
// that the whole stays within the name limit.
std::string TemporaryName(std::string name, const std::string& suffix) {
  const size_t fixed = 2 + suffix.size() + 4;
  if (name.size() + fixed > NAME_MAX) {
    size_t keep = NAME_MAX - fixed;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return "." + name + "." + suffix + ".tmp";
}

// The new file, unnamed while it is written where the file system allows
// it (O_TMPFILE), so that even SIGKILL leaves nothing behind; it takes a
// temporary name beside the target once complete, since only a rename can
// replace the target in one step.
class AtomicTarget : public TargetFile {
 public:
  // `temporary_path` empty: the file at `fd` is unnamed yet.
  AtomicTarget(int fd, std::string temporary_path, std::string target_path)
      : fd_(fd),
        temporary_path_(std::move(temporary_path)),
        target_path_(std::move(target_path)),
        output_(fd, target_path_) {}

  ~AtomicTarget() override {
    if (fd_ >= 0) ::close(fd_);
    if (!replaced_ && !temporary_path_.empty()) {
      ::unlink(temporary_path_.c_str());
      ForgetTemporaryFile(temporary_path_);
    }
  }
  AtomicTarget(const AtomicTarget&) = delete;
  AtomicTarget& operator=(const AtomicTarget&) = delete;

  parquet::OutputFile& output() override { return output_; }
  uint64_t bytes_written() const override { return output_.bytes_written(); }
  int fd() const override { return fd_; }

  Status Seal() override {
    if (::fsync(fd_) != 0) return Status::Error(SystemError("sync", Named()));
    if (temporary_path_.empty()) ROWHAUL_RETURN_IF_ERROR(GiveName());
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Status::Error(SystemError("close", temporary_path_));
    return Status::Ok();
  }

  Status Replace(const TemporaryFilesLock& held) override {
    if (::rename(temporary_path_.c_str(), target_path_.c_str()) != 0) {
      return Status::Error("rename " + temporary_path_ + " to " + target_path_ + ": " +
                           std::strerror(errno));
    }
    replaced_ = true;
    ForgetTemporaryFile(temporary_path_, held);
    return Status::Ok();
  }

  std::string ReplacedIn() const override { return DirectoryOf(target_path_); }
  std::string SealedPath() const override { return temporary_path_; }

 private:
  std::string Named() const {
    return temporary_path_.empty() ? "temporary file for " + target_path_
                                   : temporary_path_;
  }

  Status GiveName() {
    const size_t slash = target_path_.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "" : target_path_.substr(0, slash + 1);
    const std::string name = target_path_.substr(directory.size());
    std::string temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
      temporary = directory + TemporaryName(name, RandomNameSuffix());
      if (LinkTemporaryFile(fd_, temporary) == 0) {
        temporary_path_ = temporary;
        return Status::Ok();
      }
      if (errno != EEXIST) break;
    }
    return Status::Error("link temporary file " + temporary + " for " + target_path_ +
                         ": " + std::strerror(errno));
  }

  int fd_;
  std::string temporary_path_;
  std::string target_path_;
  parquet::FdOutputFile output_;
  bool replaced_ = false;
};

// Gives the new file the existing target's owner, group and mode. The owner
// takes privileges; the group only membership of it. Ownership goes first,
// since a change of owner clears the set-id bits of the mode. The set-id
// bits themselves are not taken: a file this tool writes is data, and a
// set-uid bit kept over new content would lend the owner's rights to it.
Status TakeOverAttributes(int fd, const struct stat& target, const std::string& temporary) {
  if (::fchown(fd, target.st_uid, target.st_gid) != 0) (void)::fchown(fd, -1, target.st_gid);
  if (::fchmod(fd, target.st_mode & 0777) != 0) {
    return Status::Error(SystemError("chmod", temporary));
  }
  return Status::Ok();
}

// An unnamed file in `directory`, or -1 where the file system (or a kernel
// without O_TMPFILE) refuses one, or where it could not be named later.
int OpenUnnamedFile(const std::string& directory, mode_t mode) {
  static const bool can_link = ::access("/proc/self/fd", F_OK) == 0 || ::geteuid() == 0;
  if (!can_link) return -1;
  return ::open(directory.empty() ? "." : directory.c_str(),
                O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

}  // namespace

Status CheckReplaceable(const std::string& path) {
  // What cannot be looked at is left to open to report.
  const std::optional<std::string> kind = KindOfNonRegularFile(path);
  if (!kind) return Status::Ok();
  return Status::Error("cannot replace " + path + " atomically: it is " + *kind +
                       ", not a regular file");
}

Result<std::unique_ptr<TargetFile>> OpenAtomicTarget(const std::string& path) {
  ROWHAUL_RETURN_IF_ERROR(CheckReplaceable(path));
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    errno = EISDIR;
    return Status::Error(SystemError("open", path));
  }
  if (name.size() > NAME_MAX) {
    errno = ENAMETOOLONG;
    return Status::Error(SystemError("open", path));
  }
  struct stat existing;
  std::optional<struct stat> target;
  if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) target = existing;
  // Until it has the target's attributes, the new file is the user's alone.
  const mode_t mode = target ? 0600 : 0666;
  std::string temporary;
  int fd = OpenUnnamedFile(directory, mode);
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = directory + TemporaryName(name, RandomNameSuffix());
    fd = CreateTemporaryFile(temporary, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    return Status::Error("create temporary file " + temporary + " for " + path + ": " +
                         std::strerror(errno));
  }
  auto file = std::make_unique<AtomicTarget>(fd, temporary, path);
  if (target) {
    ROWHAUL_RETURN_IF_ERROR(TakeOverAttributes(
        fd, *target, temporary.empty() ? "temporary file for " + path : temporary));
  }
  return std::unique_ptr<TargetFile>(std::move(file));
}

}  // namespace rowhaul::app
