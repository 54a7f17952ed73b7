// Where the password comes from when the connection descriptor has no
// `password` key, so that it need not appear on the command line, which any
// process on the machine can read.
#pragma once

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
};

// The fallback of this process: `file_path` and the environment variable.
PasswordFallback PasswordFallbackFromEnvironment(std::string file_path);

// The password file's first line without its line end, read once. A regular
// file must not be accessible by its group or others, the way ssh refuses a
// private key; a pipe (a FIFO, /dev/stdin, a process substitution) or a
// terminal is read as it is. A file without a first line, or with an empty
// one, is refused: it cannot mean "no password".
Result<std::string> ReadPasswordFile(const std::string& path);

// The descriptor to connect with: the plan's, with the password from the
// descriptor, else the password file, else the environment, else the option
// files, else none. A password file together with a descriptor password is
// refused: one of them would be ignored. A password that does not come from
// the descriptor is exact (see sql::ConnectionDescriptor).
Result<sql::ConnectionDescriptor> ResolveCredentials(const ConnectionPlan& plan,
                                                     const PasswordFallback& fallback);

}  // namespace rowhaul::app
