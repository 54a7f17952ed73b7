// The option parser over arbitrary argument lists (NUL-separated). An
// accepted list, written back as "--name=value" options, parses to the same
// values.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/cli/flag_set.h"
#include "fuzz/fuzz_check.h"

namespace {

struct Options {
  rowhaul::app::FlagSet flags;
  bool* help = flags.Bool("help", false);
  bool* version = flags.Bool("version", false);
  std::string* db = flags.String("db", "");
  std::string* copy = flags.String("copy", "");
  std::string* driver = flags.String("driver", "");

  Options() { flags.SetUsage([] {}); }
};

// The parser reports option errors on standard error; keep a fuzz run's log
// readable by sending them to /dev/null for the duration of one parse.
bool ParseQuietly(Options& options, const std::vector<std::string>& args) {
  static const int null_fd = open("/dev/null", O_WRONLY);
  const int saved = dup(STDERR_FILENO);
  dup2(null_fd, STDERR_FILENO);
  const bool ok = options.flags.Parse(args);
  dup2(saved, STDERR_FILENO);
  close(saved);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  for (std::string_view piece : rowhaul::fuzz::SplitAtNul(rowhaul::fuzz::AsText(data, size))) {
    args.emplace_back(piece);
  }
  Options first;
  if (!ParseQuietly(first, args)) return 0;

  const auto as_bool = [](bool value) { return std::string(value ? "true" : "false"); };
  const std::vector<std::string> canonical = {
      "--help=" + as_bool(*first.help), "-version=" + as_bool(*first.version),
      "--db=" + *first.db, "--copy", *first.copy, "-driver=" + *first.driver,
  };
  Options second;
  FUZZ_CHECK(ParseQuietly(second, canonical));
  FUZZ_CHECK(*second.help == *first.help && *second.version == *first.version);
  FUZZ_CHECK(*second.db == *first.db && *second.copy == *first.copy &&
             *second.driver == *first.driver);
  return 0;
}
