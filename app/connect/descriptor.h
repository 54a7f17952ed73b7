// The connection descriptor of --db: "host=... user=... password=...
// port=... database=...".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rowhaul::app {

// The keys a descriptor gives, each absent unless written (an empty value
// is given, and means empty).
struct DescriptorKeys {
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> host;
  std::optional<std::string> port;
  std::optional<std::string> database;

  bool operator==(const DescriptorKeys&) const = default;
};

// Splits at single blanks into key=value tokens. Keys are exact; unknown keys
// and tokens without "=" are ignored; the last token of a key wins; a value
// ends at a second "=".
DescriptorKeys ParseConnectionDescriptor(std::string_view text);

}  // namespace rowhaul::app
