#include "backends/mysql/connection.h"

#include <errmsg.h>
#include <mysql.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

#include "backends/mysql/auth_refusal.h"
#include "backends/mysql/errors.h"
#include "backends/mysql/result_set.h"
#include "backends/mysql/statement_result.h"
#include "backends/mysql/tls_gate.h"
#include "backends/mysql/tls_setup.h"

namespace rowhaul::mysql {
namespace {

// The methods Connector/C may answer with. The old-password method is left
// out, and the clear-text one is allowed only when its name leads to the
// refusing plugin, which sends nothing. The TLS gate runs only when TLS is
// asked for.
std::string AllowedAuth(bool with_tls_gate) {
  std::string methods =
      "mysql_native_password,caching_sha2_password,sha256_password,client_ed25519";
  const std::string& clear_text_refusal = InstallClearTextRefusal();
  if (!clear_text_refusal.empty()) methods += "," + clear_text_refusal;
  if (with_tls_gate && !InstallTlsGate().empty()) methods += "," + InstallTlsGate();
  return methods;
}

constexpr const char* kEmptyUserRefused =
    "empty user name: the MySQL client library would log in as the operating-system "
    "user instead; name the user in the connection descriptor";

// The server's LOAD DATA LOCAL request is refused: no file is ever sent.
int RefuseLocalFileInit(void** data, const char* file_name, void*) {
  *data = strdup(file_name);
  return 1;
}
int RefuseLocalFileRead(void*, char*, unsigned int) { return -1; }
void RefuseLocalFileEnd(void* data) { free(data); }
int RefuseLocalFileError(void* data, char* message, unsigned int size) {
  std::snprintf(message, size, "local file '%s' is not registered",
                data != nullptr ? static_cast<const char*>(data) : "");
  return 2000;  // a client error number: the text is passed on as it is
}

// An option that keeps the connection safe: Connector/C refusing it would
// leave the protection off without a word, so the connection is not made.
Status Required(int result, std::string_view option) {
  if (result == 0) return Status::Ok();
  return Status::Error("mysql: the client library did not take the option " +
                       std::string(option) +
                       ", which keeps the connection safe; no connection was made");
}

// True when the server may not be asked for its RSA key and no key file is
// named: a mode that requires TLS never runs the sha256 methods in plain
// text, so they need no key there.
bool KeyRequestRefused(const sql::OpenOptions& options) {
  return !options.request_server_public_key && options.server_public_key_path.empty() &&
         !(options.tls && sql::RequiresTls(options.tls->mode));
}

// How the sha256 methods may get the server's RSA key on a connection
// without TLS: from the named file, from the server only when that is
// allowed. Otherwise a file that holds no key is named, so that such a
// login fails rather than ask for a key a man in the middle could answer.

// Closes `mysql`. Connector/C keeps its copy of the server key's path past
// mysql_close, so the option is cleared first: setting it again releases
// the copy, and clearing leaves nothing to keep.
void CloseHandle(MYSQL* mysql) {
  mysql_optionsv(mysql, MYSQL_SERVER_PUBLIC_KEY, nullptr);
  mysql_close(mysql);
}

Status SetPublicKeyOptions(MYSQL* mysql, const sql::OpenOptions& options) {
  if (!options.server_public_key_path.empty()) {
    return Required(mysql_optionsv(mysql, MYSQL_SERVER_PUBLIC_KEY,
                                   options.server_public_key_path.c_str()),
                    "MYSQL_SERVER_PUBLIC_KEY");
  }
  if (!KeyRequestRefused(options)) return Status::Ok();
  return Required(mysql_optionsv(mysql, MYSQL_SERVER_PUBLIC_KEY, "/dev/null"),
                  "MYSQL_SERVER_PUBLIC_KEY");
}

Status SetOptions(MYSQL* mysql, const sql::OpenOptions& options, bool with_tls) {
  const std::chrono::milliseconds timeout = options.timeout;
  if (timeout.count() > 0) {
    const unsigned int seconds = static_cast<unsigned int>((timeout.count() + 999) / 1000);
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
    mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &seconds);
    mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &seconds);
  }
  const unsigned int protocol =
      options.socket.empty() ? MYSQL_PROTOCOL_TCP : MYSQL_PROTOCOL_SOCKET;
  ROWHAUL_RETURN_IF_ERROR(Required(mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol),
                                   "MYSQL_OPT_PROTOCOL"));
  // Four-byte characters must survive: the three-byte utf8 would turn them
  // into '?'.
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const my_bool off = 0;
  mysql_options(mysql, MYSQL_OPT_RECONNECT, &off);
  mysql_options(mysql, MYSQL_OPT_SSL_ENFORCE, &off);
  ROWHAUL_RETURN_IF_ERROR(
      Required(mysql_options(mysql, MYSQL_ENABLE_CLEARTEXT_PLUGIN, &off),
               "MYSQL_ENABLE_CLEARTEXT_PLUGIN"));
  static const std::string allowed_auth = AllowedAuth(false);
  static const std::string allowed_auth_with_gate = AllowedAuth(true);
  ROWHAUL_RETURN_IF_ERROR(Required(
      mysql_options(mysql, MARIADB_OPT_RESTRICTED_AUTH,
                    with_tls ? allowed_auth_with_gate.c_str() : allowed_auth.c_str()),
      "MARIADB_OPT_RESTRICTED_AUTH"));
  // Over TLS the sha256 methods send the password itself through the
  // secured channel, and need no key.
  ROWHAUL_RETURN_IF_ERROR(SetPublicKeyOptions(mysql, options));
  // Connector/C applies this limit to what it reads as well, so it is the
  // protocol's own 1 GiB: a value of up to 1 GiB arrives whole.
  const unsigned long max_packet = 1ul << 30;
  mysql_options(mysql, MYSQL_OPT_MAX_ALLOWED_PACKET, &max_packet);
  const unsigned int local_infile = 1;
  mysql_options(mysql, MYSQL_OPT_LOCAL_INFILE, &local_infile);
  mysql_set_local_infile_handler(mysql, RefuseLocalFileInit, RefuseLocalFileRead,
                                 RefuseLocalFileEnd, RefuseLocalFileError, nullptr);
  // Connector/C sends the connection attributes itself at login (_client_name,
  // _client_version, _os, _platform, _pid, _server_host), overriding any
  // attribute of the same name set here, so none are added.
  return Status::Ok();
}

// Port text to number; false for anything but a decimal 0..65535.
bool ParsePort(const std::string& text, unsigned int& port) {
  if (text.empty()) {
    port = 0;
    return true;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc() && end == text.data() + text.size() && port <= 65535;
}

// The error of a failed mysql_real_connect as the user should read it: a
// dial failure with the system's reason, a TLS failure explained, or the
// login's error.
Status ConnectError(MYSQL* mysql, const DsnConfig& config, const sql::OpenOptions& options,
                    const sql::TlsSettings& tls) {
  Status status = LoginError(mysql);
  const unsigned int number = mysql_errno(mysql);
  const bool via_socket = !options.socket.empty();
  if (number == CR_CONNECTION_ERROR || number == CR_CONN_HOST_ERROR ||
      number == CR_UNKNOWN_HOST) {
    const std::string failure = via_socket
                                    ? SocketDialFailure(options.socket)
                                    : DialFailure(config.host, config.port, config.address);
    if (!failure.empty()) status = Status::Error(failure);
  } else if (number == CR_UNKNOWN_ERROR && KeyRequestRefused(options) &&
             LastTlsGateReport().cipher.empty()) {
    // What the sha256 methods report when the key file named in their
    // place holds no key.
    status = Status::Error(
        "the account's login method (sha256_password or caching_sha2_password) "
        "encrypts the password with the server's RSA public key on a connection "
        "without TLS, and the key is not asked of the server over plain text, where "
        "anyone in between could answer with his own: name the key's file with "
        "--server-public-key-path, allow asking with --get-server-public-key, or use "
        "TLS");
  } else if (IsConnectionLost(number) && !tls.cert.empty() &&
             !LastTlsGateReport().cipher.empty()) {
    status = ClientCertificateRefused(tls, via_socket ? options.socket : config.address);
  } else if (tls.mode != sql::TlsMode::kDisabled) {
    status = ExplainTlsFailure(std::move(status), tls, LastTlsGateReport(),
                               via_socket ? "localhost" : config.host,
                               via_socket ? options.socket : config.address);
  }
  return status;
}

// After a login that asked for TLS: refuses a plain connection where TLS is
// required (the gate lets none through; this holds the rule in one more
// place), and reports how the connection is secured.
Status CheckChannel(MYSQL* mysql, const DsnConfig& config, const sql::OpenOptions& options,
                    const sql::TlsSettings& tls) {
  const std::string& address = options.socket.empty() ? config.address : options.socket;
  const char* cipher = mysql_get_ssl_cipher(mysql);
  if (sql::RequiresTls(tls.mode) && cipher == nullptr) {
    TlsGateReport refused;
    refused.refused = true;
    return ExplainTlsFailure(Status::Error(""), tls, refused, config.host, address);
  }
  if (options.report_channel) {
    options.report_channel(ChannelLine(tls, address, LastTlsGateReport().version,
                                       cipher != nullptr ? cipher : ""));
  }
  return Status::Ok();
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::Open(const DsnConfig& config,
                                                     const sql::OpenOptions& options) {
  // Connector/C sends the operating-system account's name in place of an
  // empty user name, and has no way to send the empty name itself; logging
  // in as an account the user never named is worse than not logging in.
  if (config.user.empty()) return Status::Error(kEmptyUserRefused);

  const bool via_socket = !options.socket.empty();
  unsigned int port = 0;
  if (!via_socket) {
    if (!ParsePort(config.port, port)) {
      return Status::Error("dial tcp: address " + config.address + ": invalid port");
    }
    if (port == 0) {
      // Connector/C reads port 0 as "the default port"; here it stays port 0.
      std::string failure = DialFailure(config.host, "0", config.address);
      if (failure.empty()) {
        failure = "dial tcp " + config.address + ": connect: connection refused";
      }
      return Status::Error(failure);
    }
  }

  const sql::TlsSettings tls = options.tls.value_or(sql::TlsSettings{});
  const bool with_tls = tls.mode != sql::TlsMode::kDisabled;
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) return Status::Error("mysql: out of memory");
  Status applied = SetOptions(mysql, options, with_tls);
  if (applied.ok()) applied = ApplyTlsSettings(mysql, tls);
  if (!applied.ok()) {
    CloseHandle(mysql);
    return applied;
  }
  // An empty host is the local machine, reached over TCP like any other
  // unless a socket is given.
  const char* host = config.host.empty() || via_socket ? "localhost" : config.host.c_str();
  const char* database = config.database.empty() ? nullptr : config.database.c_str();
  ClearRefusedMethod();
  ArmTlsGate(sql::RequiresTls(tls.mode));
  if (mysql_real_connect(mysql, host, config.user.c_str(), config.password.c_str(), database,
                         port, via_socket ? options.socket.c_str() : nullptr, 0) == nullptr) {
    Status status = ConnectError(mysql, config, options, tls);
    CloseHandle(mysql);
    return status;
  }

  const int keep_alive = 1;
  setsockopt(mysql_get_socket(mysql), SOL_SOCKET, SO_KEEPALIVE, &keep_alive,
             sizeof keep_alive);
  std::unique_ptr<Connection> connection(new Connection(mysql, options.native_values));
  if (with_tls) ROWHAUL_RETURN_IF_ERROR(CheckChannel(mysql, config, options, tls));
  ROWHAUL_RETURN_IF_ERROR(connection->SetUpSession());
  return connection;
}

Status Connection::SetUpSession() {
  constexpr std::string_view kSetNames = "SET NAMES utf8mb4";
  if (mysql_real_query(mysql_, kSetNames.data(), kSetNames.size()) != 0) {
    return LastError(mysql_);
  }
  if (native_values_) {
    // TIMESTAMP values then arrive as the UTC instants they are stored as.
    constexpr std::string_view kUtc = "SET time_zone = '+00:00'";
    if (mysql_real_query(mysql_, kUtc.data(), kUtc.size()) != 0) return LastError(mysql_);
  }
  return Status::Ok();
}

Connection::~Connection() { CloseHandle(mysql_); }

bool Connection::PeerClosed() const {
  pollfd probe{mysql_get_socket(mysql_), POLLIN, 0};
  return poll(&probe, 1, 0) != 0;
}

Status Connection::Ping() {
  if (broken_ || PeerClosed()) {
    broken_ = true;
    return Status::BadConnection("invalid connection");
  }
  if (mysql_ping(mysql_) != 0) {
    const bool lost = IsConnectionLost(mysql_errno(mysql_));
    Status status = LastError(mysql_);
    if (!lost) return status;
    broken_ = true;
    return Status::BadConnection(status.message());
  }
  return Status::Ok();
}

Result<std::unique_ptr<sql::DriverRows>> Connection::Query(std::string_view query) {
  // A connection the server closed while it sat in the pool is reported
  // before the query is sent, so that it can be retried elsewhere.
  if (broken_ || PeerClosed()) {
    if (!broken_) ROWHAUL_MYSQL_LOG("closing bad idle connection: unexpected EOF");
    broken_ = true;
    return Status::BadConnection("invalid connection");
  }
  if (busy_) return Status::Error("commands out of sync. You can't run this command now");
  if (native_values_) {
    Result<std::unique_ptr<StatementResult>> prepared = StatementResult::Run(*this, query);
    if (!prepared.ok()) return prepared.status();
    // A statement the server cannot prepare is read as text instead.
    if (*prepared != nullptr) return std::unique_ptr<sql::DriverRows>(std::move(*prepared));
    if (broken_) return Status::BadConnection("invalid connection");
  }
  return TextQuery(query);
}

Result<std::unique_ptr<sql::DriverRows>> Connection::TextQuery(std::string_view query) {
  if (mysql_send_query(mysql_, query.data(), query.size()) != 0) {
    if (IsConnectionLost(mysql_errno(mysql_))) {
      ROWHAUL_MYSQL_LOG(mysql_error(mysql_));
      broken_ = true;
      return Status::BadConnection("invalid connection");
    }
    return LastError(mysql_);
  }
  if (mysql_read_query_result(mysql_) != 0) {
    if (IsConnectionLost(mysql_errno(mysql_))) broken_ = true;
    return LastError(mysql_);
  }
  MYSQL_RES* result = mysql_use_result(mysql_);
  if (result == nullptr && mysql_field_count(mysql_) != 0) {
    if (IsConnectionLost(mysql_errno(mysql_))) broken_ = true;
    return LastError(mysql_);
  }
  busy_ = true;
  return std::unique_ptr<sql::DriverRows>(new ResultSet(*this, result));
}

}  // namespace rowhaul::mysql
