/*
 * Checks the paths a connection would use and returns the first problem found, as a message naming
 * the path and its option. CheckConnectionFiles sends the TLS paths, when there are TLS settings,
 * and the server's key file through CheckKind, then measures the socket path without touching the
 * file system. UnusedTlsFilesWarning stands apart: it refuses nothing and only builds text for its
 * caller.
 */
#include "app/connect/connection_files.h"

#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "base/quote.h"

namespace rowhaul::app {
namespace {

Status Refused(std::string_view option, const std::string& path,
               std::string_view reason) {
  return Status::Error("invalid value " + Quote(path) + " for --" + std::string(option) +
                       ": " + std::string(reason));
}

// What a path that is not of the wanted kind is.
std::string_view KindOf(mode_t mode) {
  if (S_ISREG(mode)) return "is a regular file";
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a pipe (FIFO)";
  if (S_ISCHR(mode)) return "is a character device";
  if (S_ISBLK(mode)) return "is a block device";
  if (S_ISSOCK(mode)) return "is a socket";
  return "is of an unknown kind";
}

// `path` must be a directory when `directory`, else a regular file; stat
// follows a symlink to what it names.
Status CheckKind(std::string_view option, const std::string& path, bool directory) {
  // An empty path stands for an option left unset and passes without a stat.
  if (path.empty()) return Status::Ok();
  // This has to come before stat: c_str() ends at the first NUL for stat, so "a\0b" would be
  // looked up as "a".
  if (path.find('\0') != std::string::npos) {
    return Refused(option, path, "holds a NUL byte, which no path can");
  }
  struct stat info;
  // Unlike an open, stat does not wait on a FIFO. It needs no read permission on the file itself,
  // so readability is not tested here.
  if (::stat(path.c_str(), &info) != 0) {
    return Refused(option, path, std::strerror(errno));
  }
  if (directory && !S_ISDIR(info.st_mode)) {
    return Refused(option, path, std::string(KindOf(info.st_mode)) + ", not a directory");
  }
  if (!directory && !S_ISREG(info.st_mode)) {
    return Refused(option, path,
                   std::string(KindOf(info.st_mode)) + ", not a regular file");
  }
  return Status::Ok();
}

}  // namespace

Status CheckConnectionFiles(const sql::OpenOptions& options) {
  if (options.tls) {
    const sql::TlsSettings& tls = *options.tls;
    ROWHAUL_RETURN_IF_ERROR(CheckKind("ssl-ca", tls.ca, false));
    ROWHAUL_RETURN_IF_ERROR(CheckKind("ssl-capath", tls.ca_path, true));
    ROWHAUL_RETURN_IF_ERROR(CheckKind("ssl-cert", tls.cert, false));
    ROWHAUL_RETURN_IF_ERROR(CheckKind("ssl-key", tls.key, false));
    ROWHAUL_RETURN_IF_ERROR(CheckKind("ssl-crl", tls.crl, false));
  }
  ROWHAUL_RETURN_IF_ERROR(
      CheckKind("server-public-key-path", options.server_public_key_path, false));
  // The address holds the path and its closing NUL; the client library
  // would fail with "Can't create UNIX socket (0)".
  constexpr size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
  // On Linux sun_path is 108 bytes, so a path of 107 bytes passes and one of 108 is refused. An
  // empty path, meaning no socket, passes too.
  if (options.socket.size() > kMaxSocketPath) {
    return Refused("socket", options.socket,
                   "the path is " + std::to_string(options.socket.size()) +
                       " bytes long, and a socket address holds at most " +
                       std::to_string(kMaxSocketPath) +
                       "; use a shorter path (a symlink to the socket, say)");
  }
  return Status::Ok();
}

std::string UnusedTlsFilesWarning(const std::optional<sql::TlsSettings>& tls) {
  if (!tls ||
      (tls->mode != sql::TlsMode::kRequired && tls->mode != sql::TlsMode::kPreferred)) {
    return "";
  }
  std::string given;
  // The client's own certificate and key are not listed: they identify the client to the server,
  // whether or not the server's certificate is checked.
  for (const auto& [option, value] :
       {std::pair{"--ssl-ca", &tls->ca}, std::pair{"--ssl-capath", &tls->ca_path},
        std::pair{"--ssl-crl", &tls->crl}}) {
    if (value->empty()) continue;
    // The separator goes before each name but the first: ca and crl together give "--ssl-ca,
    // --ssl-crl".
    given += (given.empty() ? "" : ", ") + std::string(option);
  }
  if (given.empty()) return "";
  return "rowhaul: warning: the TLS mode " + std::string(sql::TlsModeName(tls->mode)) +
         " does not check the server's certificate, so " + given +
         " goes unused; use --ssl-mode=VERIFY_CA or VERIFY_IDENTITY to check it";
}

}  // namespace rowhaul::app
