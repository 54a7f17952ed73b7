// Where a handle connects and as whom, in terms every database shares. Each
// driver turns it into its own connection string (Driver::ConnectionString).
#pragma once

#include <string>

namespace rowhaul::sql {

struct ConnectionDescriptor {
  // How the password is to be read. A password the user wrote into a
  // descriptor goes into the connection string as written, so that escapes
  // keep the meaning the driver's string syntax gives them. A password read
  // from a file or the environment is exactly its bytes: the driver encodes
  // whatever its syntax reserves, so that the server receives it whole.
  enum class PasswordText { kAsWritten, kExact };

  std::string user;
  std::string password;
  PasswordText password_text = PasswordText::kAsWritten;
  std::string host;  // empty: this machine
  std::string port;  // as written; each driver reads it
  std::string database;
};

}  // namespace rowhaul::sql
