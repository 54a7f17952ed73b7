// --copy-file: the copy list read from a file, or from standard input for
// "-", in the syntax of --copy.
#pragma once

#include <string>

#include "base/status.h"

namespace rowhaul::app {

inline constexpr char kStandardInputName[] = "-";

// The whole file. Fails with `copy file "PATH": REASON`, also when the
// file holds no copy statement at all (only white space and ";").
Result<std::string> ReadCopyFile(const std::string& path);

}  // namespace rowhaul::app
