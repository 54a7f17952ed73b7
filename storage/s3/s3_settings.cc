/*
 * Builds S3Settings from named variables, checking values on the way in. S3SettingsFromVariables
 * reads credentials, region, endpoint and CA bundle in that order, and the first failure ends it.
 * Each read goes through Variable, which tells unset from empty. The lookup is passed in, so the
 * same path can serve the process environment or another source; S3SettingsFromEnvironment
 * supplies one based on getenv and, on success, registers the secrets for masking.
 */
#include "storage/s3/s3_settings.h"

#include <cstdlib>

#include "base/quote.h"
#include "base/secret_mask.h"

namespace rowhaul {
namespace {

// Values that go into request headers: printable ASCII without spaces, so
// that no value can end a header line and start another.
bool IsHeaderToken(std::string_view value) {
  // Works for either signedness of char: a byte of 0x80 or more is either negative or above 0x7f,
  // so it is refused both ways.
  for (char c : value) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

// The value of `name`, nullopt when unset; an empty value is an error.
Result<std::optional<std::string>> Variable(const EnvironmentLookup& lookup,
                                            std::string_view name) {
  std::optional<std::string> value = lookup(name);
  if (value && value->empty()) {
    return Status::Error(std::string(name) + " is set but empty");
  }
  // getenv cannot return such a value, but another lookup can.
  if (value && value->find('\0') != std::string::npos) {
    return Status::Error(std::string(name) + " holds a NUL byte");
  }
  return value;
}

// The first of `names` that is set.
Result<std::optional<std::string>> FirstVariable(
    const EnvironmentLookup& lookup, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    Result<std::optional<std::string>> value = Variable(lookup, name);
    // Stops at an error as well as at a value: AWS_REGION set to "" fails and does not fall back
    // to AWS_DEFAULT_REGION.
    if (!value.ok() || value->has_value()) return value;
  }
  return std::optional<std::string>();
}

Status ReadCredentials(const EnvironmentLookup& lookup, S3Credentials* out) {
  const std::pair<std::string_view, std::string*> fields[] = {
      {"AWS_ACCESS_KEY_ID", &out->access_key_id},
      {"AWS_SECRET_ACCESS_KEY", &out->secret_access_key},
      {"AWS_SESSION_TOKEN", &out->session_token}};
  for (const auto& [name, field] : fields) {
    Result<std::optional<std::string>> value = Variable(lookup, name);
    if (!value.ok()) return value.status();
    // Unset is accepted here for all three; the check after the loop then demands the two keys,
    // which leaves only the session token optional.
    if (!value->has_value()) continue;
    // The value itself is never shown: it may be a secret.
    if (!IsHeaderToken(**value)) {
      return Status::Error(std::string(name) + " holds a space or control character");
    }
    *field = std::move(**value);
  }
  if (out->access_key_id.empty() || out->secret_access_key.empty()) {
    return Status::Error(
        "no object store credentials: set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY");
  }
  return Status::Ok();
}

Status ReadRegion(const EnvironmentLookup& lookup, std::string* region) {
  Result<std::optional<std::string>> value =
      FirstVariable(lookup, {"AWS_REGION", "AWS_DEFAULT_REGION"});
  if (!value.ok()) return value.status();
  // Leaves the caller's region untouched, which is how the us-east-1 default survives.
  if (!value->has_value()) return Status::Ok();
  // The region becomes part of the default endpoint's host name, where a dot, slash or colon could
  // change which host is addressed.
  for (char c : **value) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      return Status::Error("region " + Quote(**value) +
                           ": only lowercase letters, digits and hyphens");
    }
  }
  *region = std::move(**value);
  return Status::Ok();
}

std::string EnvironmentValue(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

Result<std::string> ParseEndpointUrl(std::string_view text) {
  const auto fail = [&](const char* why) {
    return Status::Error("endpoint URL " + Quote(text) + ": " + why);
  };
  size_t host_start = 0;
  if (text.substr(0, 7) == "http://") {
    host_start = 7;
  } else if (text.substr(0, 8) == "https://") {
    host_start = 8;
  } else {
    return fail("it starts with http:// or https://");
  }
  std::string_view authority = text.substr(host_start);
  // Takes off one slash only: "host/" becomes "host", while "host//" keeps a slash and is refused
  // in the loop below.
  if (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  if (authority.empty()) return fail("the host is missing");
  for (char c : authority) {
    if (c == '/' || c == '?' || c == '#')
      return fail("it has no path, query or fragment");
    if (c == '@')
      return fail("it has no user information (credentials come from AWS_* variables)");
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
      return fail("it holds a space or control character");
    }
  }
  // The last colon starts a port unless a "]" follows it, which puts it inside an IPv6 literal:
  // "[::1]" has no port, "[::1]:9000" has port 9000.
  const size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos &&
      authority.find(']', colon) == std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (colon == 0) return fail("the host is missing");
    // The tests run left to right, so stol sees one to five digits and can neither throw nor
    // overflow; "99999" gets that far and fails the range test.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != port.npos ||
        std::stol(std::string(port)) == 0 || std::stol(std::string(port)) > 65535) {
      return fail("the port is a number from 1 to 65535");
    }
  }
  return std::string(text.substr(0, host_start)) + std::string(authority);
}

Result<S3Settings> S3SettingsFromVariables(const EnvironmentLookup& lookup) {
  S3Settings settings;
  ROWHAUL_RETURN_IF_ERROR(ReadCredentials(lookup, &settings.credentials));
  // Must come before the endpoint, whose default is built from the region.
  ROWHAUL_RETURN_IF_ERROR(ReadRegion(lookup, &settings.region));
  Result<std::optional<std::string>> endpoint =
      FirstVariable(lookup, {"AWS_ENDPOINT_URL_S3", "AWS_ENDPOINT_URL"});
  if (!endpoint.ok()) return endpoint.status();
  if (endpoint->has_value()) {
    Result<std::string> url = ParseEndpointUrl(**endpoint);
    if (!url.ok()) return url.status();
    settings.endpoint = std::move(*url);
    settings.addressing = S3Addressing::kPathStyle;
  } else {
    settings.endpoint = "https://s3." + settings.region + ".amazonaws.com";
    settings.addressing = S3Addressing::kVirtualHost;
  }
  Result<std::optional<std::string>> ca_bundle = Variable(lookup, "AWS_CA_BUNDLE");
  if (!ca_bundle.ok()) return ca_bundle.status();
  if (ca_bundle->has_value()) settings.ca_bundle = std::move(**ca_bundle);
  return settings;
}

Result<S3Settings> S3SettingsFromEnvironment() {
  Result<S3Settings> settings =
      S3SettingsFromVariables([](std::string_view name) -> std::optional<std::string> {
        // EnvironmentValue returns "" for an unset name, so unset has to be told apart here;
        // without this line Variable would refuse each variable that is not set.
        if (std::getenv(std::string(name).c_str()) == nullptr) return std::nullopt;
        return EnvironmentValue(name);
      });
  if (settings.ok()) {
    AddPrintedTextSecret(settings->credentials.secret_access_key);
    AddPrintedTextSecret(settings->credentials.session_token);
  }
  return settings;
}

}  // namespace rowhaul
