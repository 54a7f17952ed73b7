// How a schema spells what it holds: the names of physical and converted
// types, and column names cleaned as the schema stores them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "parquet/file/types.h"

namespace rowhaul::parquet {

// A column name as the schema stores it: tabs removed, then Unicode white
// space trimmed at either end.
std::string CleanName(std::string_view name);
// `text` without Unicode white space at either end.
std::string_view TrimSpace(std::string_view text);

std::string_view PhysicalTypeName(PhysicalType type);
std::string_view ConvertedTypeName(ConvertedType type);
// The type a name spells, exactly; none for any other text.
std::optional<PhysicalType> PhysicalTypeFromName(std::string_view name);
std::optional<ConvertedType> ConvertedTypeFromName(std::string_view name);

}  // namespace rowhaul::parquet
