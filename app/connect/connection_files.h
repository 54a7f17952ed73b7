// The files and the socket a connection names, looked at before anything
// connects: the client library opens them itself, and would wait for good
// on a FIFO that no one writes, or fail with words that name nothing.
#pragma once

#include <optional>
#include <string>

#include "base/status.h"
#include "sql/driver.h"

namespace rowhaul::app {

// Each TLS file and the server's key file must be a regular file (or a
// symlink to one), the authorities' directory a directory, and the socket's
// path short enough for a socket address. A refusal reads
// `invalid value "PATH" for --ssl-ca: is a pipe (FIFO), not a regular file`.
Status CheckConnectionFiles(const sql::OpenOptions& options);

// The warning to print when authority or revocation files are given to a
// mode that checks no certificate (REQUIRED, PREFERRED), which then leaves
// them unused, as the MySQL 8 client warns; empty otherwise.
std::string UnusedTlsFilesWarning(const std::optional<sql::TlsSettings>& tls);

}  // namespace rowhaul::app
