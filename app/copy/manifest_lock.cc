/*
 * Keeps two runs from using one manifest at once, by an flock on a file beside it. Take locks
 * without waiting, checks that the path still names the locked file, then writes the pid that a
 * refused run reports. The lock lasts as long as the returned object.
 */
#include "app/copy/manifest_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace rowhaul::app {
namespace {

// "4242\n" gives "pid 4242". A failed read, or a holder that has locked but not yet written, gives
// "pid unknown".
std::string PidOfHolder(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  std::string pid;
  for (ssize_t at = 0; at < n && text[at] >= '0' && text[at] <= '9'; ++at)
    pid += text[at];
  return pid.empty() ? "pid unknown" : "pid " + pid;
}

}  // namespace

std::string ManifestLockPath(const std::string& manifest) {
  constexpr std::string_view kSuffix = ".lock";
  const size_t slash = manifest.rfind('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::string path = manifest;
  // With a NAME_MAX of 255, a 255-byte name is cut to 250 before the suffix; folders don't count.
  // Long names alike up to the cut share one lock.
  if (path.size() - name_start + kSuffix.size() > NAME_MAX) {
    path.resize(name_start + NAME_MAX - kSuffix.size());
  }
  return path.append(kSuffix);
}

Result<std::unique_ptr<ManifestLock>> ManifestLock::Take(const std::string& manifest) {
  const std::string path = ManifestLockPath(manifest);
  // A holder removes the file before it lets go: a file locked after that
  // is no longer the lock, and the lock is taken again on the new one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // No O_TRUNC: the file may hold the pid of a run that still has the lock.
    const int fd = ::open(path.c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return Status::Error("lock " + path + ": " + std::strerror(errno));
    struct stat held;
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      return Status::Error("lock " + path + ": not a regular file");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved first, as reading the pid and closing can change errno.
      const int lock_errno = errno;
      const std::string holder = PidOfHolder(fd);
      ::close(fd);
      if (lock_errno != EWOULDBLOCK) {
        return Status::Error("lock " + path + ": " + std::strerror(lock_errno));
      }
      return Status::Error("manifest " + manifest + " is in use by another run (" +
                           holder + "); wait for it to end");
    }
    struct stat named;
    if (::stat(path.c_str(), &named) != 0 || named.st_ino != held.st_ino ||
        named.st_dev != held.st_dev) {
      ::close(fd);
      continue;
    }
    // A killed run leaves its file but not its flock, so an old pid may be replaced here.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
      const Status error = Status::Error("lock " + path + ": " + std::strerror(errno));
      ::close(fd);
      return error;
    }
    return std::unique_ptr<ManifestLock>(new ManifestLock(fd, path));
  }
  return Status::Error("lock " + path +
                       ": removed and made again by other runs, over and over");
}

ManifestLock::~ManifestLock() {
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace rowhaul::app
