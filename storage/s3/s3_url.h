// Request URLs for an object store, in the canonical form Signature V4
// signs: the key percent-encoded once (RFC 3986, "/" kept) and the query
// sorted by name with every parameter written as NAME=VALUE.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/s3/s3_settings.h"

namespace rowhaul {

struct S3QueryParameter {
  std::string name;
  std::string value;  // may be empty: written as "name="
};

// `text` with every byte but A-Z a-z 0-9 - . _ ~ (and "/" when kept)
// written as %XX.
std::string UriEncode(std::string_view text, bool keep_slash);

// NAME=VALUE pairs, encoded, sorted by name then value, joined by "&".
std::string CanonicalQuery(std::vector<S3QueryParameter> parameters);

// The URL of `key` in `bucket` (an empty key: the bucket itself), with the
// query. A bucket whose name has a dot is addressed in path style even where
// virtual hosts are asked for: a dotted host name does not match the store's
// wildcard TLS certificate.
std::string S3RequestUrl(const S3Settings& settings, std::string_view bucket,
                         std::string_view key,
                         const std::vector<S3QueryParameter>& query = {});

}  // namespace rowhaul
