#include "app/cli/flag_set.h"

#include <cstdio>
#include <string>

#include "base/quote.h"

namespace rowhaul::app {

struct FlagSet::Flag {
  bool is_bool = false;
  bool given = false;
  bool bool_value = false;
  std::string string_value;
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

void FlagSet::SetUsage(std::function<void()> usage) { usage_ = std::move(usage); }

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

}  // namespace

bool FlagSet::Parse(std::span<const std::string> args) {
  const auto fail = [this](const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    if (usage_) usage_();
    return false;
  };
  for (size_t arg_idx = 0; arg_idx < args.size(); ++arg_idx) {
    const std::string& arg = args[arg_idx];
    // The tool takes no operands: a word left over is a mistyped option or
    // a value meant for one ("--atomic false" would otherwise turn it on).
    if (arg.size() < 2 || arg[0] != '-') return fail("unexpected argument: " + arg);
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {  // "--" ends the options, and nothing may follow
        if (arg_idx + 1 < args.size()) return fail("unexpected argument: " + args[arg_idx + 1]);
        return true;
      }
      dashes = 2;
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail("bad flag syntax: " + arg);
    }
    std::string_view value;
    bool has_value = false;
    if (const size_t equals = name.find('=', 1); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      has_value = true;
    }
    const auto it = flags_.find(name);
    if (it == flags_.end()) {
      if (name == "h") {
        if (usage_) usage_();
        return false;
      }
      return fail("flag provided but not defined: -" + std::string(name));
    }
    Flag& flag = *it->second;
    flag.given = true;
    if (flag.is_bool) {
      if (!has_value) {
        flag.bool_value = true;
      } else if (!ParseBool(value, &flag.bool_value)) {
        return fail("invalid boolean value " + Quote(value) + " for -" +
                    std::string(name) + ": parse error");
      }
      continue;
    }
    if (!has_value) {
      if (arg_idx + 1 >= args.size()) {
        return fail("flag needs an argument: -" + std::string(name));
      }
      value = args[++arg_idx];
    }
    flag.string_value.assign(value);
  }
  return true;
}

}  // namespace rowhaul::app
