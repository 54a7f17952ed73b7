// Internal names of schema nodes: a text reduced to ASCII letters, digits and
// underscores that starts with an upper-case letter.
#pragma once

#include <string>
#include <string_view>

namespace rowhaul::parquet {

// Put before a converted name that would not start with a letter.
inline constexpr std::string_view kInternalNamePrefix = "Pq_";

// The internal name of `text`: letters, digits and '_' kept, every other byte
// as its decimal value, first letter upper-cased or the prefix put in front.
// Converting a converted name gives it back unchanged.
std::string ConvertName(std::string_view text);

}  // namespace rowhaul::parquet
