// The process-wide option set: boolean and text options, parsed with the
// tool's option syntax ("-name", "--name", "--name=value", "--name value").
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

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

  // Replaces the routine that shows usage; it is expected to end the process.
  void SetUsage(std::function<void()> usage);

  // Parses `args` (without the program name). On an option error writes the
  // message and a line feed to standard error and runs the usage hook.
  // Returns false only if the hook returned.
  bool Parse(std::span<const std::string> args);

 private:
  struct Flag;
  std::map<std::string, std::unique_ptr<Flag>, std::less<>> flags_;
  std::function<void()> usage_;
};

}  // namespace rowhaul::app
