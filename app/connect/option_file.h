// The text of a MariaDB/MySQL client option file ("my.cnf"): "[group]"
// headers, "name = value" options, "#" and ";" comments, quoted values
// with backslash escapes, and "!include" / "!includedir" directives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace rowhaul::app {

// One line of an option file that says something.
struct OptionLine {
  enum class Kind { kOption, kInclude, kIncludeDir };
  Kind kind = Kind::kOption;
  int line_number = 0;
  // kOption: the group it stands in (in lower case) and its name, with "_"
  // read as "-" and the "loose-" prefix taken off; the value is absent for
  // a name without "=".
  std::string group;
  std::string name;
  std::optional<std::string> value;
  // kInclude, kIncludeDir: the file or directory as written.
  std::string path;

  bool operator==(const OptionLine&) const = default;
};

// Reads the lines of `text`. Blanks around names, values and paths do not
// count. A value is either quoted (' or ") with the escapes \n \r \t \b \s
// \" \' \\ and nothing after it but a comment, or unquoted, ending at a "#"
// and read with the same escapes; any other backslash stays as it is. A
// malformed line, or one holding a NUL byte, fails with "line N: WHAT" and
// never quotes the line, which may hold a password.
Result<std::vector<OptionLine>> ParseOptionFile(std::string_view text);

}  // namespace rowhaul::app
