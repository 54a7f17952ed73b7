// How to reach an object store: endpoint, region, addressing, credentials
// and time limits, read from the environment variables AWS CLI users set.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace rowhaul {

// Path style puts the bucket in the path (http://HOST/BUCKET/KEY), as most
// S3-compatible stores need; virtual-host style puts it in the host name
// (https://BUCKET.s3.REGION.amazonaws.com/KEY), as AWS prefers.
enum class S3Addressing { kPathStyle, kVirtualHost };

struct S3Credentials {
  std::string access_key_id;
  std::string secret_access_key;  // never printed
  std::string session_token;      // never printed; empty without one
};

struct S3Settings {
  // scheme://host[:port], no trailing "/".
  std::string endpoint;
  std::string region = "us-east-1";
  S3Addressing addressing = S3Addressing::kVirtualHost;
  S3Credentials credentials;
  // A CA bundle file for TLS; empty: the system's.
  std::string ca_bundle;
  long connect_timeout_seconds = 10;
  // A request that moves no byte for this long fails (a stalled store).
  long stall_timeout_seconds = 60;
};

// Reads a variable: its value, or nullopt when it is not set.
using EnvironmentLookup =
    std::function<std::optional<std::string>(std::string_view name)>;

// Settings from AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN,
// AWS_REGION (else AWS_DEFAULT_REGION, else us-east-1), AWS_ENDPOINT_URL_S3
// (else AWS_ENDPOINT_URL, else AWS's own endpoint for the region) and
// AWS_CA_BUNDLE. A store named by an endpoint is addressed in path style.
// A variable that is set but empty is refused, never taken as unset.
Result<S3Settings> S3SettingsFromVariables(const EnvironmentLookup& lookup);

// The same from the process environment; the secret key and session token
// join the texts that the printed-text mask hides.
Result<S3Settings> S3SettingsFromEnvironment();

// Checks an endpoint URL: http or https, a host and an optional port, no
// user information, path, query or fragment. Returns it without a final "/".
Result<std::string> ParseEndpointUrl(std::string_view text);

}  // namespace rowhaul
