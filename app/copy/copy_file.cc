#include "app/copy/copy_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/copy/copy_statement.h"
#include "base/quote.h"

namespace rowhaul::app {
namespace {

Status FileError(const std::string& path, const std::string& reason) {
  const std::string shown =
      path == kStandardInputName ? "\"-\" (standard input)" : Quote(path);
  return Status::Error("copy file " + shown + ": " + reason);
}

Result<std::string> ReadAll(int fd, const std::string& path) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError(path, std::strerror(errno));
    }
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

Result<std::string> ReadCopyFile(const std::string& path) {
  const bool from_input = path == kStandardInputName;
  const int fd = from_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileError(path, std::strerror(errno));
  Result<std::string> text = ReadAll(fd, path);
  if (!from_input) ::close(fd);
  if (!text.ok()) return text;
  // A statement the list cannot read is reported when the list is parsed.
  Result<std::vector<CopyStatement>> statements = ParseCopyList(*text);
  if (statements.ok() && statements->empty())
    return FileError(path, "holds no copy statement");
  return text;
}

}  // namespace rowhaul::app
