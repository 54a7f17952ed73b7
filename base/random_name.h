// Random parts of temporary names.
#pragma once

#include <string>

namespace rowhaul {

// Six random letters and digits, for a temporary name nobody can predict.
std::string RandomNameSuffix();

}  // namespace rowhaul
