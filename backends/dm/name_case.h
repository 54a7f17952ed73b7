// Upper- and lower-casing of result column names in any script.
#pragma once

#include <string>
#include <string_view>

#include "backends/dm/dm_settings.h"

namespace rowhaul::dm {

// `name` (UTF-8) with every letter mapped to its simple Unicode upper or
// lower case; characters without one, and invalid bytes, stay as they are.
std::string ChangeNameCase(std::string_view name, ColumnNameCase name_case);

}  // namespace rowhaul::dm
