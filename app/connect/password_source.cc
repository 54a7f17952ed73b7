#include "app/connect/password_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/connect/fd_guard.h"
#include "base/quote.h"

namespace rowhaul::app {
namespace {

std::string FileError(const std::string& path, const std::string& reason) {
  return "password file " + Quote(path) + ": " + reason;
}

// Reads up to the first line feed, a byte at a time from a pipe so that
// nothing after the first line is taken from whoever writes it.
Result<std::string> ReadFirstLine(int fd, const std::string& path, bool whole_blocks) {
  std::string line;
  char buffer[4096];
  const size_t chunk = whole_blocks ? sizeof buffer : 1;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, chunk);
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
  // A FIFO is opened blocking, so that it waits for its writer as cat
  // would; anything else must not block before it has been looked at.
  struct stat named;
  const bool fifo = ::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (fifo ? 0 : O_NONBLOCK));
  if (fd < 0) return Status::Error(FileError(path, std::strerror(errno)));
  FdGuard guard(fd);
  struct stat info;
  if (::fstat(fd, &info) != 0)
    return Status::Error(FileError(path, std::strerror(errno)));
  const bool regular = S_ISREG(info.st_mode);
  if (!regular && !S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode) &&
      !S_ISSOCK(info.st_mode)) {
    return Status::Error(FileError(path, "not a regular file, a pipe or a terminal"));
  }
  if (regular && (info.st_mode & 0077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return Status::Error(FileError(
        path,
        std::string("permissions ") + mode +
            " are too open; it must not be accessible by group or others (chmod 600)"));
  }
  // Reading waits for a pipe's writer or a terminal's user.
  if (!regular && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return Status::Error(FileError(path, std::strerror(errno)));
  }
  Result<std::string> line = ReadFirstLine(fd, path, regular);
  if (!line.ok()) return line;
  if (line->empty()) {
    return Status::Error(FileError(
        path, "no password: its first line is empty (the password is the first line)"));
  }
  return line;
}

Result<sql::ConnectionDescriptor> ResolveCredentials(const ConnectionPlan& plan,
                                                     const PasswordFallback& fallback) {
  using PasswordText = sql::ConnectionDescriptor::PasswordText;
  sql::ConnectionDescriptor descriptor = plan.descriptor;
  if (plan.descriptor_has_password) {
    if (!fallback.file_path.empty()) {
      return Status::Error("invalid value " + Quote(fallback.file_path) +
                           " for --password-file: the --db descriptor holds a password "
                           "too; give the password in one place");
    }
    descriptor.password_text = PasswordText::kAsWritten;
    return descriptor;
  }
  std::optional<std::string> password;
  if (!fallback.file_path.empty()) {
    Result<std::string> from_file = ReadPasswordFile(fallback.file_path);
    if (!from_file.ok()) return from_file.status();
    password = std::move(from_file).value();
  } else if (fallback.environment) {
    password = fallback.environment;
  } else {
    password = plan.option_file_password;
  }
  if (password) {
    descriptor.password = std::move(*password);
    descriptor.password_text = PasswordText::kExact;
  }
  return descriptor;
}

}  // namespace rowhaul::app
