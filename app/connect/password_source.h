// Where the password comes from when the connection descriptor has no
// `password` key, so that it need not appear on the command line, which any
// process on the machine can read.
#pragma once

#include <optional>
#include <string>

#include "base/status.h"

namespace rowhaul::app {

inline constexpr char kPasswordEnvironmentVariable[] = "ROWHAUL_PASSWORD";

struct PasswordFallback {
  std::string file_path;                   // --password-file; empty: not given
  std::optional<std::string> environment;  // ROWHAUL_PASSWORD, when set
};

// The fallback of this process: `file_path` and the environment variable.
PasswordFallback PasswordFallbackFromEnvironment(std::string file_path);

// The password file's first line without its line end. Refuses anything but
// a regular file, and a file that its group or others may access, the way
// ssh refuses a private key.
Result<std::string> ReadPasswordFile(const std::string& path);

// The file's password when a file is given, else the environment's, else
// none.
Result<std::optional<std::string>> ResolvePassword(const PasswordFallback& fallback);

}  // namespace rowhaul::app
