/*
 * Makes a schema name from a path: cleaned first, then made valid UTF-8.
 */
#include "app/output/root_name.h"

#include "base/utf8.h"
#include "parquet/file/schema_names.h"

namespace rowhaul::app {

std::string DeriveRootName(std::string_view target_path) {
  std::string name;
  ReplaceInvalidUtf8(parquet::CleanName(target_path), &name);
  return name;
}

}  // namespace rowhaul::app
