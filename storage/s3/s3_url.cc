/*
 * Assembles a request URL from settings, bucket, key and query. S3RequestUrl decides where the
 * bucket goes, then adds the key and query, which are escaped by UriEncode. Endpoint and bucket
 * are copied in as they are, so they must be valid already. Key and query must be raw: an encoded
 * "%20" would become "%2520".
 */
#include "storage/s3/s3_url.h"

#include <algorithm>

namespace rowhaul {

std::string UriEncode(std::string_view text, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The shift and the table index need an unsigned value: byte 0xC3 gives indexes 12 and 3, so
    // "%C3".
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || (keep_slash && c == '/');
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
    }
  }
  return out;
}

std::string CanonicalQuery(std::vector<S3QueryParameter> parameters) {
  for (S3QueryParameter& parameter : parameters) {
    parameter.name = UriEncode(parameter.name, false);
    parameter.value = UriEncode(parameter.value, false);
  }
  // Sorted after encoding because Signature V4 orders the encoded names, and the order can differ:
  // "é" sorts after "~" raw, but before it as "%C3%A9".
  std::sort(parameters.begin(), parameters.end(),
            [](const S3QueryParameter& a, const S3QueryParameter& b) {
              return a.name != b.name ? a.name < b.name : a.value < b.value;
            });
  std::string out;
  for (const S3QueryParameter& parameter : parameters) {
    if (!out.empty()) out.push_back('&');
    out += parameter.name + "=" + parameter.value;
  }
  return out;
}

std::string S3RequestUrl(const S3Settings& settings, std::string_view bucket,
                         std::string_view key,
                         const std::vector<S3QueryParameter>& query) {
  std::string url;
  const bool virtual_host = settings.addressing == S3Addressing::kVirtualHost &&
                            bucket.find('.') == std::string_view::npos;
  if (virtual_host) {
    // For an https endpoint find gives 5 and host_start is 8, so the bucket lands right before the
    // host name.
    const size_t host_start = settings.endpoint.find("://") + 3;
    url.append(settings.endpoint, 0, host_start);
    url.append(bucket);
    url.push_back('.');
    url.append(settings.endpoint, host_start);
    url.push_back('/');
  } else {
    url.append(settings.endpoint);
    url.push_back('/');
    url.append(bucket);
    // An empty key leaves the bucket URL without a final slash here, unlike the virtual-host form.
    if (!key.empty()) url.push_back('/');
  }
  url += UriEncode(key, true);
  if (!query.empty()) {
    url.push_back('?');
    url += CanonicalQuery(query);
  }
  return url;
}

}  // namespace rowhaul
