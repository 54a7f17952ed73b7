#include "app/connect/option_file.h"

#include "base/ascii.h"

namespace rowhaul::app {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

Status LineError(int line_number, std::string_view what) {
  return Status::Error("line " + std::to_string(line_number) + ": " + std::string(what));
}

// The option's name as it is compared: "_" and "-" are one, and "loose-"
// only says that an unknown option is no error. The prefix stays where
// taking it off would leave no name, or one that reads as another kind of
// line.
std::string CanonicalName(std::string_view written) {
  std::string name(Trimmed(written));
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  constexpr std::string_view kLoose = "loose-";
  while (name.starts_with(kLoose)) {
    const std::string_view rest = Trimmed(std::string_view(name).substr(kLoose.size()));
    if (rest.empty() || std::string_view("#;[!").find(rest[0]) != std::string_view::npos)
      break;
    name = std::string(rest);
  }
  return name;
}

// The character an escape letter stands for; 0 for letters that are no
// escape.
char Unescaped(char letter) {
  switch (letter) {
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'b':
      return '\b';
    case 's':
      return ' ';
    case '"':
      return '"';
    case '\'':
      return '\'';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

// Reads a value from just after "="; fails with what is wrong. Blanks that
// end an unquoted value do not count, unless written as escapes.
Result<std::string> ReadValue(std::string_view text, int line_number) {
  text = Trimmed(text);
  std::string value;
  size_t counted = 0;  // the length of the value up to its last byte that counts
  const bool quoted = !text.empty() && (text[0] == '"' || text[0] == '\'');
  const char quote = quoted ? text[0] : 0;
  size_t pos = quoted ? 1 : 0;
  bool closed = false;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '\\' && pos + 1 < text.size()) {
      const char escaped = Unescaped(text[pos + 1]);
      if (escaped != 0) {
        value.push_back(escaped);
      } else {
        value.append(text.substr(pos, 2));
      }
      counted = value.size();
      pos += 2;
      continue;
    }
    if (quoted && c == quote) {
      closed = true;
      ++pos;
      break;
    }
    if (!quoted && c == '#') break;
    value.push_back(c);
    if (!IsBlank(c)) counted = value.size();
    ++pos;
  }
  if (!quoted) {
    value.resize(counted);
    return value;
  }
  if (!closed) return LineError(line_number, "a quoted value lacks its closing quote");
  const std::string_view rest = Trimmed(text.substr(pos));
  if (!rest.empty() && rest[0] != '#' && rest[0] != ';') {
    return LineError(line_number, "text follows the closing quote of a value");
  }
  return value;
}

// Reads "!include PATH" or "!includedir PATH".
Result<OptionLine> ReadDirective(std::string_view line, int line_number) {
  OptionLine directive;
  directive.line_number = line_number;
  std::string_view rest;
  for (const auto& [keyword, kind] :
       {std::pair{std::string_view("!includedir"), OptionLine::Kind::kIncludeDir},
        std::pair{std::string_view("!include"), OptionLine::Kind::kInclude}}) {
    if (line.starts_with(keyword) &&
        (line.size() == keyword.size() || IsBlank(line[keyword.size()]))) {
      directive.kind = kind;
      rest = line.substr(keyword.size());
      directive.path = std::string(Trimmed(rest));
      if (directive.path.empty())
        return LineError(line_number, "the directive names no path");
      return directive;
    }
  }
  return LineError(line_number, "unknown directive; want !include or !includedir");
}

// Reads "[name]", with nothing after it but a comment.
Result<std::string> ReadGroupHeader(std::string_view line, int line_number) {
  const size_t close = line.find(']');
  if (close == std::string_view::npos) {
    return LineError(line_number, "a group header lacks its closing \"]\"");
  }
  const std::string_view rest = Trimmed(line.substr(close + 1));
  if (!rest.empty() && rest[0] != '#' && rest[0] != ';') {
    return LineError(line_number, "text follows a group header");
  }
  return AsciiLowercase(Trimmed(line.substr(1, close - 1)));
}

}  // namespace

Result<std::vector<OptionLine>> ParseOptionFile(std::string_view text) {
  std::vector<OptionLine> lines;
  std::string group;
  bool in_group = false;
  int line_number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    ++line_number;
    // The C calls that take a value as a host, a path or a password stop
    // at a NUL, so a value holding one would mean less than it says.
    if (line.find('\0') != std::string_view::npos) {
      return LineError(line_number, "holds a NUL byte");
    }
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      Result<std::string> name = ReadGroupHeader(line, line_number);
      if (!name.ok()) return name.status();
      group = std::move(name).value();
      in_group = true;
      continue;
    }
    if (line[0] == '!') {
      Result<OptionLine> directive = ReadDirective(line, line_number);
      if (!directive.ok()) return directive.status();
      lines.push_back(std::move(directive).value());
      continue;
    }
    if (!in_group)
      return LineError(line_number, "an option stands before the first [group]");
    OptionLine option;
    option.line_number = line_number;
    option.group = group;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      option.name = CanonicalName(line.substr(0, line.find('#')));
    } else {
      option.name = CanonicalName(line.substr(0, equals));
      Result<std::string> value = ReadValue(line.substr(equals + 1), line_number);
      if (!value.ok()) return value.status();
      option.value = std::move(value).value();
    }
    if (option.name.empty()) return LineError(line_number, "an option without a name");
    lines.push_back(std::move(option));
  }
  return lines;
}

}  // namespace rowhaul::app
