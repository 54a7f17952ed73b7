#include "app/connect/connection_plan.h"

#include <unistd.h>

#include <cerrno>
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

// The one option of the files read as a switch: on when written alone.
constexpr std::string_view kVerifyServerCert = "ssl-verify-server-cert";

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

// The command line's settings over the files' ones; a switch that is off
// is as good as not written.
Settings MergedSettings(const std::map<std::string, std::string>& command_line,
                        const std::map<std::string, FileSetting>& files) {
  Settings settings;
  for (const auto& [name, file] : files) {
    if (!file.has_value && name != kVerifyServerCert) continue;
    if (name == kVerifyServerCert && IsSwitchedOff(file.value)) continue;
    settings[name] = {file.value,
                      name + " in option file " + Quote(file.path) + " (line " +
                          std::to_string(file.line_number) + ")",
                      false};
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

constexpr std::string_view kTlsNames[] = {
    "ssl-mode",   "ssl-ca",      "ssl-capath",
    "ssl-cert",   "ssl-key",     "ssl-crl",
    "ssl-cipher", "tls-version", "ssl-verify-server-cert"};

Result<std::optional<sql::TlsSettings>> ReadTls(const Settings& settings) {
  bool given = false;
  for (std::string_view name : kTlsNames)
    given = given || Find(settings, std::string(name));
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

}  // namespace

Result<ConnectionPlan> PlanConnection(const ConnectionRequest& request) {
  std::map<std::string, FileSetting> file_settings;
  if (!request.option_files.empty()) {
    Result<std::map<std::string, FileSetting>> read =
        ReadOptionFiles(request.option_files);
    if (!read.ok()) return read.status();
    file_settings = std::move(read).value();
  }
  const Settings settings = MergedSettings(request.command_line, file_settings);
  const DescriptorKeys keys = ParseConnectionDescriptor(request.descriptor);

  ConnectionPlan plan;
  plan.descriptor.user = Pick(keys.user, settings, "user");
  plan.descriptor.host = Pick(keys.host, settings, "host");
  plan.descriptor.port = Pick(keys.port, settings, "port");
  plan.descriptor.database = Pick(keys.database, settings, "database");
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
  if (const Setting* socket = Find(settings, "socket")) {
    const std::string& host = plan.descriptor.host;
    if (host.empty() || host == "localhost") {
      plan.socket = socket->value;
    } else if (socket->from_command_line) {
      return InvalidValue(*socket,
                          "a socket reaches a server on this machine, and the "
                          "host to connect to is " +
                              Quote(host) + "; leave host out or set it to localhost");
    }
  }
  return plan;
}

}  // namespace rowhaul::app
