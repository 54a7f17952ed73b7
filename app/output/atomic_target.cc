#include "app/output/atomic_target.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace rowhaul::app {
namespace {

// The temporary files open right now, readable from a signal handler: a
// fixed table of path slots, each claimed and released through its state.
class TemporaryFileTable {
 public:
  static constexpr int kSlots = 256;

  // Records `path`; returns the slot, or -1 when the table is full (the file
  // is then only removed on ordinary failures, not on a signal).
  int Add(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int slot = 0; slot < kSlots; ++slot) {
      int expected = kFree;
      if (!state_[slot].compare_exchange_strong(expected, kFilling)) continue;
      std::memcpy(paths_[slot], path.c_str(), path.size() + 1);
      state_[slot].store(kInUse);
      return slot;
    }
    return -1;
  }

  void Remove(int slot) {
    if (slot >= 0) state_[slot].store(kFree);
  }

  // Async-signal-safe: unlink only.
  void UnlinkAll() {
    for (int slot = 0; slot < kSlots; ++slot) {
      if (state_[slot].load() == kInUse) ::unlink(paths_[slot]);
    }
  }

 private:
  static constexpr int kFree = 0;
  static constexpr int kFilling = 1;
  static constexpr int kInUse = 2;
  std::atomic<int> state_[kSlots] = {};
  char paths_[kSlots][PATH_MAX];
};

TemporaryFileTable& Table() {
  static TemporaryFileTable* table = new TemporaryFileTable();
  return *table;
}

void OnTerminatingSignal(int signal_number) {
  Table().UnlinkAll();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// The process's file mode mask, read without changing it (umask() would,
// for a moment, for every thread).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 022;
}

std::string SystemError(const std::string& operation, const std::string& path) {
  return operation + " " + path + ": " + std::strerror(errno);
}

class AtomicTarget : public TargetFile {
 public:
  AtomicTarget(int fd, std::string temporary_path, std::string target_path)
      : fd_(fd),
        temporary_path_(std::move(temporary_path)),
        target_path_(std::move(target_path)),
        slot_(Table().Add(temporary_path_)) {}

  ~AtomicTarget() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temporary_path_.c_str());
    Table().Remove(slot_);
  }
  AtomicTarget(const AtomicTarget&) = delete;
  AtomicTarget& operator=(const AtomicTarget&) = delete;

  int fd() const override { return fd_; }

  Status Commit() override {
    if (::fsync(fd_) != 0) return Status::Error(SystemError("sync", temporary_path_));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Status::Error(SystemError("close", temporary_path_));
    if (::rename(temporary_path_.c_str(), target_path_.c_str()) != 0) {
      return Status::Error("rename " + temporary_path_ + " to " + target_path_ + ": " +
                           std::strerror(errno));
    }
    committed_ = true;
    // The rename itself survives a crash only once the directory is synced.
    const std::string directory = DirectoryOf(target_path_);
    const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return Status::Error(SystemError("open", directory));
    const bool synced = ::fsync(dir_fd) == 0;
    const std::string error = synced ? "" : SystemError("sync", directory);
    ::close(dir_fd);
    if (!synced) return Status::Error(error);
    return Status::Ok();
  }

  static std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
  }

 private:
  int fd_;
  std::string temporary_path_;
  std::string target_path_;
  int slot_;
  bool committed_ = false;
};

}  // namespace

Result<std::unique_ptr<TargetFile>> OpenAtomicTarget(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary = directory + "." + name + ".XXXXXX.tmp";
  // mkostemps opens with O_CREAT | O_EXCL, which never follows a symlink.
  const int fd = ::mkostemps(temporary.data(), 4, O_CLOEXEC);
  if (fd < 0) return Status::Error(SystemError("open", path));
  if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
    const Status error = Status::Error(SystemError("chmod", temporary));
    ::close(fd);
    ::unlink(temporary.c_str());
    return error;
  }
  return std::unique_ptr<TargetFile>(std::make_unique<AtomicTarget>(fd, temporary, path));
}

void RemoveTemporaryFilesOnSignal() {
  Table();  // made before any handler can run
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace rowhaul::app
