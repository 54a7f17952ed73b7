// The tool's version and its fixed help text.
#pragma once

#include <string>

namespace rowhaul::app {

inline constexpr char kVersion[] = "1.0.0";

// The nine lines of help, the first naming the version.
std::string HelpText();

// Writes the help text to standard output; a failed write is ignored.
void PrintHelp();

}  // namespace rowhaul::app
