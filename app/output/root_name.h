// The name of a file's root schema element, made from its path.
#pragma once

#include <string>
#include <string_view>

namespace rowhaul::app {

// The target path as a schema name: tabs removed and white space trimmed at
// both ends, as every name in the schema is cleaned, then each byte that is
// not part of valid UTF-8 replaced by U+FFFD, as names in the file must be
// UTF-8. The file itself keeps the path's real bytes.
std::string DeriveRootName(std::string_view target_path);

}  // namespace rowhaul::app
