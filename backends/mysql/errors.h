// Turning MariaDB Connector/C failures into the backend's error texts, and
// the backend's "[mysql] " diagnostic lines on standard error.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

struct st_mysql;

namespace rowhaul::mysql {

// Writes "[mysql] <date> <time> <file>:<line>: <message>" to standard error,
// with the password masked in the message.
void LogLine(const char* file, int line, std::string_view message);
#define ROWHAUL_MYSQL_LOG(message) \
  ::rowhaul::mysql::LogLine(__FILE_NAME__, __LINE__, (message))

// "Error N (SQLSTATE): message", or "Error N: message" without a SQLSTATE.
std::string ServerErrorText(unsigned int number, std::string_view sqlstate,
                            std::string_view message);

// True for errors that mean the connection itself is gone.
bool IsConnectionLost(unsigned int number);

// The error `mysql` holds after a failed call, as the user should read it.
// A lost connection is logged and becomes "invalid connection".
Status LastError(st_mysql* mysql);

// The error of a failed mysql_real_connect, as the user should read it. Tells
// from the server's greeting a protocol version below 10 and a server
// without the 4.1 protocol, and from the moment of an error reply whether it
// can carry a SQLSTATE: a server that refuses before its greeting does not
// yet know the client's protocol and sends none.
Status LoginError(st_mysql* mysql);

// Connects to `host`:`port` over TCP itself and reports why that fails, in
// the form "dial tcp <address>: connect: <reason>"; used where the client
// library's own message would hide the system's reason, and for port 0,
// which the library would silently replace by its default port.
std::string DialFailure(const std::string& host, const std::string& port,
                        const std::string& address);

// Connects to the Unix socket `path` itself and reports why that fails, as
// "dial unix <path>: connect: <reason>"; empty when it connects.
std::string SocketDialFailure(const std::string& path);

}  // namespace rowhaul::mysql
