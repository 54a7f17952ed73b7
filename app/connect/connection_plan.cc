#include "app/connect/connection_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <initializer_list>

#include "app/connect/descriptor.h"
#include "base/ascii.h"
#include "base/quote.h"

namespace rowhaul::app {
namespace {

using sql::TlsMode;

// A setting's value and where it was given, as messages name it.
struct Setting {
  std::string value;
  std::string origin;  // "--ssl-ca", or "ssl-ca in option file \"F\" (line 3)"
  bool from_command_line = false;
};

using Settings = std::map<std::string, Setting>;

Status InvalidValue(const Setting& setting, std::string_view reason) {
  return Status::Error("invalid value " + Quote(setting.value) + " for " +
                       setting.origin + ": " + std::string(reason));
}

// The files' switches: on when written alone, and turned off by the
// "skip-" and "disable-" forms of their names as the client reads them.
constexpr std::string_view kSsl = "ssl";
constexpr std::string_view kVerifyServerCert = "ssl-verify-server-cert";
constexpr std::string_view kSwitchValues =
    "want it alone, or with 1, ON or TRUE, or 0, OFF or FALSE";

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (AsciiEqualsIgnoreCase(value, word)) return true;
  }
  return false;
}
bool IsSwitchedOn(std::string_view value) {
  return IsOneOf(value, {"", "1", "on", "true"});
}
bool IsSwitchedOff(std::string_view value) {
  return IsOneOf(value, {"0", "off", "false"});
}

// Security keys of the client's that this tool has no way to carry out; a
// file that sets them is refused rather than read without them.
constexpr std::string_view kUnsupportedKeys[] = {"ssl-fp", "ssl-fplist", "ssl-passphrase",
                                                 "ssl-crlpath"};

// A file's option under the name it is merged by: "skip-ssl" is "ssl" off,
// "enable-ssl" is "ssl" on.
std::pair<std::string, std::string> SwitchForm(const std::string& name,
                                               const FileSetting& file) {
  if (!file.has_value) {
    for (const auto& [prefix, value] : {std::pair{std::string_view("skip-"), "0"},
                                        std::pair{std::string_view("disable-"), "0"},
                                        std::pair{std::string_view("enable-"), "1"}}) {
      if (!name.starts_with(prefix)) continue;
      const std::string_view rest = std::string_view(name).substr(prefix.size());
      if (rest == kSsl || rest == kVerifyServerCert) return {std::string(rest), value};
    }
  }
  return {name, file.value};
}

std::string FileOrigin(const std::string& written, const FileSetting& file) {
  return written + " in option file " + Quote(file.path) + " (line " +
         std::to_string(file.line_number) + ")";
}

Status RefuseUnsupportedKeys(const std::map<std::string, FileSetting>& files) {
  for (std::string_view key : kUnsupportedKeys) {
    const auto it = files.find(std::string(key));
    if (it == files.end()) continue;
    return Status::Error(FileOrigin(it->first, it->second) +
                         ": a security setting this tool cannot honour; remove it, or "
                         "move it to a group only the client reads, such as [mysql]");
  }
  return Status::Ok();
}

// The command line's settings over the files' ones; of two names for one
// switch, the later one read; a certificate check switched off is as good as
// not written.
Settings MergedSettings(const std::map<std::string, std::string>& command_line,
                        const std::map<std::string, FileSetting>& files) {
  Settings settings;
  std::map<std::string, int> read_order;
  for (const auto& [written, file] : files) {
    auto [name, value] = SwitchForm(written, file);
    const bool is_switch = name == kSsl || name == kVerifyServerCert;
    if (!file.has_value && !is_switch) continue;
    if (const auto it = read_order.find(name);
        it != read_order.end() && it->second > file.order) {
      continue;
    }
    read_order[name] = file.order;
    settings[name] = {value, FileOrigin(written, file), false};
  }
  if (const auto it = settings.find(std::string(kVerifyServerCert));
      it != settings.end() && IsSwitchedOff(it->second.value)) {
    settings.erase(it);
  }
  for (const auto& [name, value] : command_line)
    settings[name] = {value, "--" + name, true};
  return settings;
}

const Setting* Find(const Settings& settings, const std::string& name) {
  const auto it = settings.find(name);
  return it == settings.end() ? nullptr : &it->second;
}

// The descriptor's key, else the files' option of the same name.
std::string Pick(const std::optional<std::string>& from_descriptor,
                 const Settings& settings, const std::string& name) {
  if (from_descriptor) return *from_descriptor;
  const Setting* setting = Find(settings, name);
  return setting != nullptr ? setting->value : std::string();
}

// Refuses a file that cannot be read, so that the message names the option
// rather than leaving it to the handshake.
Status CheckReadable(const Setting* setting, bool directory) {
  if (setting == nullptr) return Status::Ok();
  struct stat info;
  if (directory && ::stat(setting->value.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    return InvalidValue(*setting, S_ISREG(info.st_mode)
                                      ? "is a regular file, not a directory"
                                      : "is not a directory");
  }
  if (::access(setting->value.c_str(), directory ? (R_OK | X_OK) : R_OK) != 0) {
    return InvalidValue(*setting, std::strerror(errno));
  }
  return Status::Ok();
}

// "TLSv1.2,TLSv1.3" in any letter case and with blanks after commas, in
// its canonical spelling.
Result<std::string> ReadTlsVersions(const Setting& setting) {
  std::string versions;
  std::string_view rest = setting.value;
  while (true) {
    const size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    std::string_view canonical;
    for (std::string_view known : {"TLSv1.2", "TLSv1.3"}) {
      if (AsciiEqualsIgnoreCase(item, known)) canonical = known;
    }
    if (canonical.empty()) {
      return InvalidValue(setting, "want TLSv1.2, TLSv1.3 or both, separated by a comma");
    }
    if (!versions.empty()) versions += ",";
    versions += canonical;
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return versions;
}

// The mode named, else the one the other settings imply: a certificate
// authority alone means it is to be checked; any other setting means TLS.
Result<TlsMode> ReadTlsMode(const Settings& settings) {
  if (const Setting* mode = Find(settings, "ssl-mode")) {
    const std::optional<TlsMode> named = sql::TlsModeFromName(mode->value);
    if (!named) {
      return InvalidValue(
          *mode, "want DISABLED, PREFERRED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY");
    }
    return *named;
  }
  if (const Setting* verify = Find(settings, std::string(kVerifyServerCert))) {
    if (!IsSwitchedOn(verify->value)) {
      return InvalidValue(*verify,
                          "want it alone, or with 1, ON or TRUE, or 0, OFF or FALSE");
    }
    return TlsMode::kVerifyIdentity;
  }
  if (Find(settings, "ssl-ca") != nullptr || Find(settings, "ssl-capath") != nullptr) {
    return TlsMode::kVerifyCa;
  }
  return TlsMode::kRequired;
}

// The settings that ask for TLS, but for the mode and the "ssl" switch.
constexpr std::string_view kTlsNames[] = {
    "ssl-ca",  "ssl-capath", "ssl-cert",    "ssl-key",
    "ssl-crl", "ssl-cipher", "tls-version", "ssl-verify-server-cert"};

// The first setting that asks for TLS, of the command line or of the files.
const Setting* FirstTlsSetting(const Settings& settings, bool from_command_line) {
  for (std::string_view name : kTlsNames) {
    const Setting* setting = Find(settings, std::string(name));
    if (setting != nullptr && setting->from_command_line == from_command_line) {
      return setting;
    }
  }
  return nullptr;
}

// Whether the files' "ssl" switch asks for TLS (true), turns it off (false),
// or says nothing. Off counts only without --ssl-mode and where the command
// line asks for no TLS, as the client's later options win; beside another
// file's TLS setting it is refused, since which one the client takes
// depends on the order it reads them in.
Result<std::optional<bool>> ReadSslSwitch(const Settings& settings) {
  const Setting* ssl = Find(settings, std::string(kSsl));
  if (ssl == nullptr) return std::optional<bool>();
  if (!IsSwitchedOn(ssl->value) && !IsSwitchedOff(ssl->value)) {
    return InvalidValue(*ssl, kSwitchValues);
  }
  if (Find(settings, "ssl-mode") != nullptr) return std::optional<bool>();
  if (IsSwitchedOn(ssl->value)) return std::optional<bool>(true);
  if (FirstTlsSetting(settings, true) != nullptr) return std::optional<bool>();
  if (const Setting* other = FirstTlsSetting(settings, false)) {
    return Status::Error(ssl->origin + " turns TLS off, and " + other->origin +
                         " asks for it; remove one of them");
  }
  return std::optional<bool>(false);
}

Result<std::optional<sql::TlsSettings>> ReadTls(const Settings& settings) {
  Result<std::optional<bool>> ssl = ReadSslSwitch(settings);
  if (!ssl.ok()) return ssl.status();
  if (*ssl == false) return std::optional<sql::TlsSettings>(sql::TlsSettings{});
  const bool given = *ssl == true || Find(settings, "ssl-mode") != nullptr ||
                     FirstTlsSetting(settings, true) != nullptr ||
                     FirstTlsSetting(settings, false) != nullptr;
  if (!given) return std::optional<sql::TlsSettings>();
  Result<TlsMode> mode = ReadTlsMode(settings);
  if (!mode.ok()) return mode.status();
  sql::TlsSettings tls;
  tls.mode = *mode;
  // DISABLED turns TLS off whatever else is set, say in an option file.
  if (tls.mode == TlsMode::kDisabled) return std::optional<sql::TlsSettings>(tls);
  const Setting* ca = Find(settings, "ssl-ca");
  const Setting* ca_path = Find(settings, "ssl-capath");
  const Setting* cert = Find(settings, "ssl-cert");
  const Setting* key = Find(settings, "ssl-key");
  const Setting* crl = Find(settings, "ssl-crl");
  const bool checks_chain =
      tls.mode == TlsMode::kVerifyCa || tls.mode == TlsMode::kVerifyIdentity;
  if (checks_chain && ca == nullptr && ca_path == nullptr) {
    const Setting* named = Find(settings, "ssl-mode");
    if (named == nullptr) named = Find(settings, "ssl-verify-server-cert");
    return InvalidValue(*named,
                        "the server's certificate is checked against the authorities of "
                        "--ssl-ca or --ssl-capath, and neither is given");
  }
  if ((cert == nullptr) != (key == nullptr)) {
    return InvalidValue(
        cert != nullptr ? *cert : *key,
        "a client certificate goes with its private key: give both --ssl-cert "
        "and --ssl-key");
  }
  ROWHAUL_RETURN_IF_ERROR(CheckReadable(ca, false));
  ROWHAUL_RETURN_IF_ERROR(CheckReadable(ca_path, true));
  ROWHAUL_RETURN_IF_ERROR(CheckReadable(cert, false));
  ROWHAUL_RETURN_IF_ERROR(CheckReadable(key, false));
  ROWHAUL_RETURN_IF_ERROR(CheckReadable(crl, false));
  if (ca != nullptr) tls.ca = ca->value;
  if (ca_path != nullptr) tls.ca_path = ca_path->value;
  if (cert != nullptr) tls.cert = cert->value;
  if (key != nullptr) tls.key = key->value;
  if (crl != nullptr) tls.crl = crl->value;
  if (const Setting* cipher = Find(settings, "ssl-cipher")) tls.cipher = cipher->value;
  if (const Setting* versions = Find(settings, "tls-version")) {
    Result<std::string> canonical = ReadTlsVersions(*versions);
    if (!canonical.ok()) return canonical.status();
    tls.versions = *canonical;
  }
  return std::optional<sql::TlsSettings>(tls);
}

// The port a file gives, checked here so that the message names its line.
Status CheckFilePort(const Setting* port) {
  if (port == nullptr || port->from_command_line || port->value.empty()) {
    return Status::Ok();
  }
  unsigned int number = 0;
  const char* end = port->value.data() + port->value.size();
  const auto [stop, error] = std::from_chars(port->value.data(), end, number);
  if (error != std::errc() || stop != end || number > 65535) {
    return InvalidValue(*port, "want a port number from 0 to 65535");
  }
  return Status::Ok();
}

// The socket to use, if any: only for this machine, and not when the files'
// "protocol" says TCP (the command line's --socket still wins).
Result<std::string> ChooseSocket(const Settings& settings, const std::string& host) {
  bool tcp = false;
  const Setting* protocol = Find(settings, "protocol");
  if (protocol != nullptr) {
    if (IsOneOf(protocol->value, {"pipe", "memory"})) {
      return InvalidValue(*protocol,
                          "named pipes and shared memory are Windows transports; want "
                          "TCP or SOCKET");
    }
    if (!IsOneOf(protocol->value, {"tcp", "socket"})) {
      return InvalidValue(*protocol, "want TCP or SOCKET");
    }
    tcp = IsOneOf(protocol->value, {"tcp"});
  }
  std::string chosen;
  const Setting* socket = Find(settings, "socket");
  if (socket != nullptr && !(tcp && !socket->from_command_line)) {
    if (host.empty() || host == "localhost") {
      chosen = socket->value;
    } else if (socket->from_command_line) {
      return InvalidValue(*socket,
                          "a socket reaches a server on this machine, and the "
                          "host to connect to is " +
                              Quote(host) + "; leave host out or set it to localhost");
    }
  }
  if (protocol != nullptr && !tcp && chosen.empty()) {
    return InvalidValue(*protocol,
                        "no socket is used: give socket=PATH, and leave host out or set "
                        "it to localhost");
  }
  return chosen;
}

}  // namespace

Result<ConnectionPlan> PlanConnection(const ConnectionRequest& request) {
  std::map<std::string, FileSetting> file_settings;
  if (!request.option_files.empty()) {
    Result<std::map<std::string, FileSetting>> read =
        ReadOptionFiles(request.option_files, request.reading);
    if (!read.ok()) return read.status();
    file_settings = std::move(read).value();
  }
  ROWHAUL_RETURN_IF_ERROR(RefuseUnsupportedKeys(file_settings));
  const Settings settings = MergedSettings(request.command_line, file_settings);
  const DescriptorKeys keys = ParseConnectionDescriptor(request.descriptor);

  ConnectionPlan plan;
  plan.descriptor.user = Pick(keys.user, settings, "user");
  plan.descriptor.host = Pick(keys.host, settings, "host");
  plan.descriptor.port = Pick(keys.port, settings, "port");
  plan.descriptor.database = Pick(keys.database, settings, "database");
  if (!keys.port) ROWHAUL_RETURN_IF_ERROR(CheckFilePort(Find(settings, "port")));
  if (keys.password) {
    plan.descriptor.password = *keys.password;
    plan.descriptor_has_password = true;
  }
  if (const auto it = file_settings.find("password");
      it != file_settings.end() && it->second.has_value) {
    plan.option_file_password = it->second.value;
  }
  Result<std::optional<sql::TlsSettings>> tls = ReadTls(settings);
  if (!tls.ok()) return tls.status();
  plan.tls = std::move(tls).value();
  Result<std::string> socket = ChooseSocket(settings, plan.descriptor.host);
  if (!socket.ok()) return socket.status();
  plan.socket = std::move(socket).value();
  return plan;
}

}  // namespace rowhaul::app
