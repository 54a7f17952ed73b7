#include "app/connect/password_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/quote.h"

namespace rowhaul::app {
namespace {

// Closes the descriptor on every way out.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() { ::close(fd_); }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;

 private:
  int fd_;
};

std::string FileError(const std::string& path, const std::string& reason) {
  return "password file " + Quote(path) + ": " + reason;
}

}  // namespace

PasswordFallback PasswordFallbackFromEnvironment(std::string file_path) {
  PasswordFallback fallback;
  fallback.file_path = std::move(file_path);
  if (const char* value = std::getenv(kPasswordEnvironmentVariable)) {
    fallback.environment = value;
  }
  return fallback;
}

Result<std::string> ReadPasswordFile(const std::string& path) {
  // O_NONBLOCK: a FIFO in its place must not hang the run before the check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Status::Error(FileError(path, std::strerror(errno)));
  FdGuard guard(fd);
  struct stat info;
  if (::fstat(fd, &info) != 0) return Status::Error(FileError(path, std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return Status::Error(FileError(path, "not a regular file"));
  if ((info.st_mode & 0077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return Status::Error(FileError(
        path, std::string("permissions ") + mode +
                  " are too open; it must not be accessible by group or others (chmod 600)"));
  }
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Error(FileError(path, std::strerror(errno)));
    }
    if (n == 0) break;
    line.append(buffer, static_cast<size_t>(n));
    if (line.find('\n') != std::string::npos) break;
  }
  if (const size_t end = line.find('\n'); end != std::string::npos) line.resize(end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Result<std::optional<std::string>> ResolvePassword(const PasswordFallback& fallback) {
  if (!fallback.file_path.empty()) {
    Result<std::string> from_file = ReadPasswordFile(fallback.file_path);
    if (!from_file.ok()) return from_file.status();
    return std::optional<std::string>(std::move(from_file).value());
  }
  return fallback.environment;
}

}  // namespace rowhaul::app
