// The connection descriptor of --db: "host=... user=... password=...
// port=... database=...".
#pragma once

#include <optional>
#include <span>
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

// Overwrites, in place and at the same length, the value of every password
// key in `text` with "x", so that a descriptor held in the process's
// arguments no longer shows the password in /proc/PID/cmdline.
void OverwriteDescriptorPasswords(std::span<char> text);

}  // namespace rowhaul::app
