// The process-wide option set: boolean and text options, parsed with the
// tool's option syntax ("-name", "--name", "--name=value", "--name value").
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rowhaul::app {

class FlagSet {
 public:
  FlagSet();
  ~FlagSet();  // out of line: Flag is defined in the source

  // Declares an option. The returned pointer holds the current value and
  // stays valid as long as the set.
  bool* Bool(const std::string& name, bool default_value);
  std::string* String(const std::string& name, std::string default_value);

  // True once `name` was given on the command line, whatever its value (an
  // empty one included).
  bool Given(std::string_view name) const;

  // The current value of text option `name`; empty for an unknown name.
  std::string_view Text(std::string_view name) const;

  // Where a given value sits in the parsed arguments: args[arg_index] from
  // byte `offset` on.
  struct ValueSpan {
    size_t arg_index = 0;
    size_t offset = 0;
  };

  // Every place `name` was given a text value, in order; empty when never.
  std::vector<ValueSpan> ValueSpans(std::string_view name) const;

  // Replaces the routine that shows usage; it is expected to end the process.
  void SetUsage(std::function<void()> usage);

  // Runs before an option error is printed, once the arguments after the
  // faulty one were read as far as they can be, so that it can set up the
  // mask the message is printed through.
  void SetBeforeError(std::function<void()> before_error);

  // Parses `args` (without the program name). On an option error writes the
  // first error's message, masked as printed text is, and a line feed to
  // standard error and runs the usage hook. Returns false only if the hook
  // returned.
  bool Parse(std::span<const std::string> args);

 private:
  struct Flag;
  // The first error in `args`, or empty; `help` set when "-h" came before it.
  std::string ParseAll(std::span<const std::string> args, bool* help);

  std::map<std::string, std::unique_ptr<Flag>, std::less<>> flags_;
  std::function<void()> usage_;
  std::function<void()> before_error_;
};

}  // namespace rowhaul::app
