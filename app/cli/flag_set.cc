#include "app/cli/flag_set.h"

#include <cstdio>
#include <string>

#include "base/quote.h"
#include "base/secret_mask.h"

namespace rowhaul::app {

struct FlagSet::Flag {
  bool is_bool = false;
  bool given = false;
  bool bool_value = false;
  std::string string_value;
  std::vector<ValueSpan> value_spans;
};

FlagSet::FlagSet() = default;
FlagSet::~FlagSet() = default;

bool* FlagSet::Bool(const std::string& name, bool default_value) {
  auto flag = std::make_unique<Flag>();
  flag->is_bool = true;
  flag->bool_value = default_value;
  bool* value = &flag->bool_value;
  flags_[name] = std::move(flag);
  return value;
}

std::string* FlagSet::String(const std::string& name, std::string default_value) {
  auto flag = std::make_unique<Flag>();
  flag->string_value = std::move(default_value);
  std::string* value = &flag->string_value;
  flags_[name] = std::move(flag);
  return value;
}

bool FlagSet::Given(std::string_view name) const {
  const auto it = flags_.find(name);
  return it != flags_.end() && it->second->given;
}

std::string_view FlagSet::Text(std::string_view name) const {
  const auto it = flags_.find(name);
  return it == flags_.end() ? std::string_view()
                            : std::string_view(it->second->string_value);
}

std::vector<FlagSet::ValueSpan> FlagSet::ValueSpans(std::string_view name) const {
  const auto it = flags_.find(name);
  return it == flags_.end() ? std::vector<ValueSpan>{} : it->second->value_spans;
}

void FlagSet::SetUsage(std::function<void()> usage) { usage_ = std::move(usage); }

void FlagSet::SetBeforeError(std::function<void()> before_error) {
  before_error_ = std::move(before_error);
}

namespace {

// Reads "1", "t", "TRUE" and their kin; false when `text` is none of them.
bool ParseBool(std::string_view text, bool* value) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) {
      *value = true;
      return true;
    }
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) {
      *value = false;
      return true;
    }
  }
  return false;
}

// One option word: "-name", "--name", "-name=value" or "--name=value".
struct OptionWord {
  std::string_view name;
  std::string_view value;
  size_t value_offset = 0;  // where the value starts in the argument
  bool has_value = false;
};

// Reads `arg`, which starts with "-" and is not "--"; the error message
// when it names no option.
std::string ReadOptionWord(const std::string& arg, OptionWord* word) {
  const size_t dashes = arg[1] == '-' ? 2 : 1;
  std::string_view name = std::string_view(arg).substr(dashes);
  if (name.empty() || name[0] == '-' || name[0] == '=') return "bad flag syntax: " + arg;
  if (const size_t equals = name.find('=', 1); equals != std::string_view::npos) {
    word->value = name.substr(equals + 1);
    word->value_offset = dashes + equals + 1;
    word->has_value = true;
    name = name.substr(0, equals);
  }
  word->name = name;
  return "";
}

}  // namespace

bool FlagSet::Parse(std::span<const std::string> args) {
  bool help = false;
  const std::string error = ParseAll(args, &help);
  if (help) {
    if (usage_) usage_();
    return false;
  }
  if (error.empty()) return true;
  if (before_error_) before_error_();
  std::fprintf(stderr, "%s\n", MaskPrintedText(error).c_str());
  std::fflush(stderr);
  if (usage_) usage_();
  return false;
}

std::string FlagSet::ParseAll(std::span<const std::string> args, bool* help) {
  // After the first error the rest is still read, so that a password given
  // after it is known to the mask before the message is printed.
  std::string first_error;
  const auto fail = [&first_error](const std::string& message) {
    if (first_error.empty()) first_error = message;
  };
  for (size_t arg_idx = 0; arg_idx < args.size(); ++arg_idx) {
    const std::string& arg = args[arg_idx];
    // The tool takes no operands: a word left over is a mistyped option or
    // a value meant for one ("--atomic false" would otherwise turn it on).
    if (arg.size() < 2 || arg[0] != '-') {
      fail("unexpected argument: " + arg);
      continue;
    }
    if (arg == "--") {  // ends the options, and nothing may follow
      if (arg_idx + 1 < args.size()) fail("unexpected argument: " + args[arg_idx + 1]);
      break;
    }
    OptionWord word;
    if (const std::string error = ReadOptionWord(arg, &word); !error.empty()) {
      fail(error);
      continue;
    }
    const std::string_view name = word.name;
    std::string_view value = word.value;
    const auto it = flags_.find(name);
    if (it == flags_.end()) {
      if (name == "h" && first_error.empty()) {
        *help = true;
        return first_error;
      }
      if (name != "h") fail("flag provided but not defined: -" + std::string(name));
      continue;
    }
    Flag& flag = *it->second;
    flag.given = true;
    if (flag.is_bool) {
      if (!word.has_value) {
        flag.bool_value = true;
      } else if (!ParseBool(value, &flag.bool_value)) {
        fail("invalid boolean value " + Quote(value) + " for -" + std::string(name) +
             ": parse error");
      }
      continue;
    }
    if (!word.has_value) {
      if (arg_idx + 1 >= args.size()) {
        fail("flag needs an argument: -" + std::string(name));
        break;
      }
      value = args[++arg_idx];
    }
    flag.value_spans.push_back({arg_idx, word.value_offset});
    flag.string_value.assign(value);
  }
  return first_error;
}

}  // namespace rowhaul::app
