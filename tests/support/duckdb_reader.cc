#include "tests/support/duckdb_reader.h"

#include <gtest/gtest.h>

#include "tests/support/json_text.h"
#include "tests/support/process.h"

namespace rowhaul::testing {
namespace {

const std::string kDumpScript =
    std::string(ROWHAUL_SOURCE_DIR) + "/tools/node/parquet_dump.mjs";

nlohmann::json RunDump(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"node", kDumpScript};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProcessResult result = RunProcess(argv);
  if (result.exit_status != 0) {
    ADD_FAILURE() << "DuckDB failed: " << result.err;
    return nullptr;
  }
  nlohmann::json read = ParseJsonText(result.out);
  if (read.is_discarded()) {
    ADD_FAILURE() << "DuckDB printed no JSON: " << result.out.substr(0, 200);
    return nullptr;
  }
  return read;
}

}  // namespace

nlohmann::json ReadWithDuckDb(const std::string& path) { return RunDump({path}); }

nlohmann::json QueryDuckDb(const std::string& sql) { return RunDump({"--sql", sql}); }

std::string DuckDbReadError(const std::string& path) {
  const ProcessResult result = RunProcess({"node", kDumpScript, path});
  return result.exit_status == 0 ? "" : (result.err.empty() ? "failed" : result.err);
}

}  // namespace rowhaul::testing
