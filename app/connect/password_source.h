// Where the password comes from when the connection descriptor has no
// `password` key, so that it need not appear on the command line, which any
// process on the machine can read.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/connect/connection_plan.h"
#include "base/status.h"
#include "sql/connection_descriptor.h"

namespace rowhaul::app {

inline constexpr char kPasswordEnvironmentVariable[] = "ROWHAUL_PASSWORD";

struct PasswordFallback {
  std::string file_path;                   // --password-file; empty: not given
  std::optional<std::string> environment;  // ROWHAUL_PASSWORD, when set
  // How long a pipe or a terminal may keep the file's reader waiting
  // (--timeout); zero: as long as it takes, as cat waits.
  std::chrono::milliseconds wait{0};
};

// The fallback of this process: `file_path`, the environment variable and
// the wait.
PasswordFallback PasswordFallbackFromEnvironment(std::string file_path,
                                                 std::chrono::milliseconds wait = {});

// The password file's first line without its line end, read once. A regular
// file must not be accessible by its group or others, the way ssh refuses a
// private key; a pipe (a FIFO, /dev/stdin, a process substitution) or a
// terminal is read as it is, waiting at most `wait` for its writer when that
// is not zero. A file without a first line, with an empty one, with a NUL
// byte in it (C calls would cut the password there) or with a first line
// longer than 1 MiB is refused.
Result<std::string> ReadPasswordFile(const std::string& path,
                                     std::chrono::milliseconds wait = {});

// The descriptor to connect with: the plan's, with the password from the
// descriptor, else the password file, else the environment, else the option
// files, else none. A password file together with a descriptor password is
// refused: one of them would be ignored. A password that does not come from
// the descriptor is exact (see sql::ConnectionDescriptor).
Result<sql::ConnectionDescriptor> ResolveCredentials(const ConnectionPlan& plan,
                                                     const PasswordFallback& fallback);

}  // namespace rowhaul::app
