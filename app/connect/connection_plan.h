// Where and how the run connects: the --db descriptor, the connection
// options of the command line (named as the mariadb client's) and the
// option files, merged with the descriptor first, then the command line,
// then the files. The password's other sources come later (see
// password_source.h).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/connect/option_files.h"
#include "base/status.h"
#include "sql/connection_descriptor.h"
#include "sql/tls_settings.h"

namespace rowhaul::app {

struct ConnectionRequest {
  std::string_view descriptor;  // --db
  // The command line's socket, ssl-mode, ssl-ca, ssl-capath, ssl-cert,
  // ssl-key, ssl-crl, ssl-cipher and tls-version, those given, by name.
  std::map<std::string, std::string> command_line;
  std::vector<OptionFileToRead> option_files;  // empty: none are read
  OptionFileReading reading;                   // how they are read
};

struct ConnectionPlan {
  // The password in it is the descriptor's own, when it has one.
  sql::ConnectionDescriptor descriptor;
  bool descriptor_has_password = false;
  std::optional<std::string> option_file_password;
  std::optional<sql::TlsSettings> tls;  // nullopt: no TLS setting given
  std::string socket;                   // empty: host and port
};

// Reads the option files and merges. A bad value fails with
// `invalid value "X" for --NAME: WHY`, or `... for NAME in option file
// "F" (line N): WHY` when a file gave it. A socket is used only for this
// machine (the host empty or "localhost"); one from a file is dropped for
// any other host, one from the command line refused. The files' security
// keys are honoured as the mariadb client reads them (the "ssl" switch,
// "skip-ssl", "ssl-verify-server-cert", "protocol") or refused by name,
// never dropped.
Result<ConnectionPlan> PlanConnection(const ConnectionRequest& request);

}  // namespace rowhaul::app
