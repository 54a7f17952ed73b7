// The names of a split copy's parts, and the folders around them.
#pragma once

#include <string>

#include "base/status.h"

namespace rowhaul::app {

// The path of part `part_number`: "{part}" in `target` replaced by the
// five-digit number, or else the number inserted before the extension of
// the file name ("out/orders.parquet" -> "out/orders-00003.parquet").
std::string PartPath(const std::string& target, int part_number);

// Creates the folders of `path` that do not exist yet, as `mkdir -p` its
// parent would. Errors read "mkdir FOLDER: REASON".
Status CreateParentFolders(const std::string& path);

}  // namespace rowhaul::app
