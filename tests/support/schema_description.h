// JSON schema descriptions: a root Tag and its Fields, each a tag
// (tests/support/schema_tag.h). Tests describe the schemas of their files
// this way; the tool builds its schemas from typed column specs.
#pragma once

#include <string_view>

#include "base/status.h"
#include "parquet/file/file_schema.h"

namespace rowhaul::parquet {

// Reads a JSON schema description. Errors carry the exact texts of the
// description format, e.g.
// "failed parse tag: expect 'key=value' but got 'b)'".
Result<FileSchema> ReadSchemaDescription(std::string_view json);

}  // namespace rowhaul::parquet
