// Option file text made from parsed lines, so that tests and the fuzz
// target can check that what the parser reads it reads back the same.
#pragma once

#include <string>
#include <vector>

#include "app/connect/option_file.h"

namespace rowhaul::testing {

// Option file text that parses back to `lines` (line numbers aside).
std::string FormatOptionFile(const std::vector<app::OptionLine>& lines);

}  // namespace rowhaul::testing
