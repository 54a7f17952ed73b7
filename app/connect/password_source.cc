/*
 * Settles which password the connection uses and reads it from a file when one is named.
 * PasswordFallbackFromEnvironment gathers the outside sources early; ResolveCredentials later
 * weighs them against the plan. The descriptor's own password comes first, then the password file,
 * the environment variable and last the option files. The first source present decides, even if
 * its password is empty or reading it fails.
 */
#include "app/connect/password_source.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "base/input_file.h"
#include "base/quote.h"

namespace rowhaul::app {
namespace {

// Far beyond any password; keeps an endless device from being read for good.
constexpr size_t kMaxPasswordBytes = 1 << 20;

std::string FileError(const std::string& path, const std::string& reason) {
  return "password file " + Quote(path) + ": " + reason;
}

}  // namespace

PasswordFallback PasswordFallbackFromEnvironment(std::string file_path,
                                                 std::chrono::milliseconds wait) {
  PasswordFallback fallback;
  fallback.file_path = std::move(file_path);
  // A variable that is set but empty still counts as given, so it hides a password from the option
  // files.
  if (const char* value = std::getenv(kPasswordEnvironmentVariable)) {
    fallback.environment = value;
  }
  fallback.wait = wait;
  return fallback;
}

Result<std::string> ReadPasswordFile(const std::string& path,
                                     std::chrono::milliseconds wait) {
  struct stat named;
  // Turns away directories, sockets and block devices before anything is read. If stat itself
  // fails, the code goes on, so that ReadInputFile reports the reason.
  if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) &&
      !S_ISFIFO(named.st_mode) && !S_ISCHR(named.st_mode)) {
    return Status::Error(FileError(path, "not a regular file, a pipe or a terminal"));
  }
  // A pipe is read a byte at a time up to its first line feed: nothing after
  // the first line is taken from whoever writes it.
  Result<InputText> read = ReadInputFile(path, {.max_bytes = kMaxPasswordBytes,
                                                .wait = wait,
                                                .limit_note = "not a password file",
                                                .first_line_only = true});
  if (!read.ok()) return Status::Error(FileError(path, read.status().message()));
  // Pipes and terminals are exempt; only a regular file keeps the password on disk. Mode 0640
  // leaves 040 under the mask and fails, 0400 passes.
  if (read->regular && (read->mode & 0077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(read->mode & 07777));
    return Status::Error(FileError(
        path,
        std::string("permissions ") + mode +
            " are too open; it must not be accessible by group or others (chmod 600)"));
  }
  std::string line = std::move(read->text);
  // "secret\r\nnote" gives "secret". Only one carriage return is dropped, and blanks stay part of
  // the password.
  if (const size_t end = line.find('\n'); end != std::string::npos) line.resize(end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    return Status::Error(FileError(
        path, "no password: its first line is empty (the password is the first line)"));
  }
  if (line.find('\0') != std::string::npos) {
    return Status::Error(FileError(path, "its first line holds a NUL byte"));
  }
  return line;
}

Result<sql::ConnectionDescriptor> ResolveCredentials(const ConnectionPlan& plan,
                                                     const PasswordFallback& fallback) {
  using PasswordText = sql::ConnectionDescriptor::PasswordText;
  sql::ConnectionDescriptor descriptor = plan.descriptor;
  if (plan.descriptor_has_password) {
    // Only the file is refused beside a descriptor password; an environment or option file
    // password is passed over without a message.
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
    Result<std::string> from_file = ReadPasswordFile(fallback.file_path, fallback.wait);
    // A named file that cannot be used ends the run's search here, with no fall back to the
    // environment.
    if (!from_file.ok()) return from_file.status();
    password = std::move(from_file).value();
  } else if (fallback.environment) {
    password = fallback.environment;
  } else {
    password = plan.option_file_password;
  }
  // With no source at all the descriptor goes back as the plan had it.
  if (password) {
    descriptor.password = std::move(*password);
    descriptor.password_text = PasswordText::kExact;
  }
  return descriptor;
}

}  // namespace rowhaul::app
