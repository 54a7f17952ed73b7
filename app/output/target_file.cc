#include "app/output/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace rowhaul::app {
namespace {

// The target path opened directly; closed on destruction whatever happened.
class DirectTarget : public TargetFile {
 public:
  DirectTarget(int fd, std::string path)
      : fd_(fd), path_(std::move(path)), output_(fd, path_) {}
  ~DirectTarget() override {
    if (fd_ >= 0) ::close(fd_);
  }
  DirectTarget(const DirectTarget&) = delete;
  DirectTarget& operator=(const DirectTarget&) = delete;

  parquet::OutputFile& output() override { return output_; }
  uint64_t bytes_written() const override { return output_.bytes_written(); }
  int fd() const override { return fd_; }
  // A file system may report a failed write-back only at close (NFS, a
  // quota reached): the file is then not what was written. On Linux the
  // descriptor is gone after any close, and an interrupted one lost nothing.
  Status Seal() override {
    if (fd_ < 0) return Status::Ok();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      return Status::Error("close " + path_ + ": " + std::strerror(errno));
    }
    return Status::Ok();
  }
  Status Replace(const TemporaryFilesLock&) override { return Status::Ok(); }
  std::string ReplacedIn() const override { return ""; }
  std::string SealedPath() const override { return path_; }

 private:
  int fd_;
  std::string path_;
  parquet::FdOutputFile output_;
};

std::string OpenError(const std::string& path) {
  return "open " + path + ": " + std::strerror(errno);
}

std::string DurationText(std::chrono::milliseconds duration) {
  const int64_t ms = duration.count();
  if (ms % 1000 != 0) return std::to_string(ms) + "ms";
  return std::to_string(ms / 1000) + "s";
}

// Opens a FIFO that has no reader yet once one comes: at once without a
// limit (as any writer of a FIFO waits), else by asking again until the
// limit has passed.
Result<int> WaitForReader(const std::string& path, std::chrono::milliseconds limit) {
  constexpr int kFlags = O_WRONLY | O_CLOEXEC;
  if (limit.count() == 0) {
    const int fd = ::open(path.c_str(), kFlags);
    if (fd < 0) return Status::Error(OpenError(path));
    return fd;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int fd = ::open(path.c_str(), kFlags | O_NONBLOCK);
    if (fd >= 0) return fd;
    if (errno != ENXIO) return Status::Error(OpenError(path));
  }
  return Status::Error("open " + path + ": no reader opened it within " + DurationText(limit));
}

}  // namespace

Status PutInPlace(std::span<const std::unique_ptr<TargetFile>> sealed) {
  std::vector<std::string> directories;
  {
    const TemporaryFilesLock held;
    // A set is renamed only when every file of it is still there (another
    // run of the same target may have taken one for a killed run's
    // leftover): a failure then leaves every earlier target as it was.
    for (const std::unique_ptr<TargetFile>& file : sealed) {
      const std::string path = file->SealedPath();
      struct stat info;
      if (file->ReplacedIn().empty() || ::lstat(path.c_str(), &info) == 0) continue;
      return Status::Error("rename " + path + ": " + std::strerror(errno));
    }
    for (const std::unique_ptr<TargetFile>& file : sealed) {
      ROWHAUL_RETURN_IF_ERROR(file->Replace(held));
      std::string directory = file->ReplacedIn();
      if (!directory.empty() && std::find(directories.begin(), directories.end(), directory) ==
                                    directories.end()) {
        directories.push_back(std::move(directory));
      }
    }
  }
  // A rename survives a crash only once its directory is synced.
  for (const std::string& directory : directories) {
    const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return Status::Error(OpenError(directory));
    const bool synced = ::fsync(dir_fd) == 0;
    const std::string error = synced ? "" : "sync " + directory + ": " + std::strerror(errno);
    ::close(dir_fd);
    if (!synced) return Status::Error(error);
  }
  return Status::Ok();
}

Result<std::unique_ptr<TargetFile>> OpenTargetFile(const std::string& path,
                                                   std::chrono::milliseconds reader_wait) {
  // Nothing reads the file back, so it is opened write-only: holding a
  // pipe's read end too would keep the pipe from ever breaking. Non-blocking,
  // so that a FIFO without a reader answers at once instead of blocking.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0 && errno == ENXIO) {
    Result<int> opened = WaitForReader(path, reader_wait);
    if (!opened.ok()) return opened.status();
    fd = *opened;
  }
  if (fd < 0) return Status::Error(OpenError(path));
  // Writes block as usual: a full pipe waits for its reader.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::unique_ptr<TargetFile>(std::make_unique<DirectTarget>(fd, path));
}

}  // namespace rowhaul::app
