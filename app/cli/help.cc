/*
 * Builds the help text, with the version constant put into its first line, and writes it to
 * standard output.
 */
#include "app/cli/help.h"

#include <cstdio>

namespace rowhaul::app {

std::string HelpText() {
  return std::string("rowhaul ") + kVersion + ".\n" +
         "Usage:\n"
         "\trowhaul [--help | --version ]\n"
         "\trowhaul --db=\"host=127.0.0.1 user=root password=jxw port=3306 "
         "database=quorvel\" --copy=\"COPY (SELECT * FROM qv_config) TO "
         "'./config.parquet'\"\n"
         "Options:\n"
         "  --help       Show this help.\n"
         "  --version    Print version numbers.\n"
         "  --db         database source.\n"
         "  --copy       Execute SQL and sync data to parquet file.\n";
}

void PrintHelp() {
  const std::string text = HelpText();
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed at once, so the text does not wait in the buffer for a normal exit.
  std::fflush(stdout);
}

}  // namespace rowhaul::app
