// Runs rowhaul --driver=dm through the unixODBC driver manager against the
// scripted fake driver (tests/dm/fake_driver), in a private directory.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::testing {

class FakeDmSession {
 public:
  FakeDmSession() {
    std::ofstream(dir_.File("odbcinst.ini"))
        << "[DM8 ODBC DRIVER]\nDriver=" << FAKE_DM_ODBC_PATH << "\n";
    std::ofstream(dir_.File("odbc.ini")) << "";
  }

  // Runs one copy list with `script` as the driver's script; `env` adds
  // variables such as TZ.
  ProcessResult Run(const nlohmann::json& script, const std::string& copy,
                    std::vector<std::string> env = {}) const {
    std::ofstream(dir_.File("script.json")) << script.dump();
    env.push_back("ODBCSYSINI=" + dir_.path());
    env.push_back("ODBCINI=" + dir_.File("odbc.ini"));
    env.push_back("FAKE_DM_SCRIPT=" + dir_.File("script.json"));
    env.push_back("FAKE_DM_LOG=" + dir_.File("log.txt"));
    return RunRowhaul({"--driver=dm", "--db=user=u password=p host=h port=1 database=S",
                       "--copy=" + copy},
                      env);
  }

  // The statement texts the driver matched, in order.
  std::vector<std::string> Executed() const {
    std::ifstream file(dir_.File("log.txt"));
    std::vector<std::string> statements;
    for (std::string line; std::getline(file, line);) {
      const size_t at = line.find(" exec ");
      if (at != std::string::npos) statements.push_back(line.substr(at + 6));
    }
    return statements;
  }

  // Everything the driver logged.
  std::string RawLog() const {
    std::ifstream file(dir_.File("log.txt"));
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  std::string Copy(const std::string& query, const std::string& file) const {
    return "COPY (" + query + ") TO '" + dir_.File(file) + "'";
  }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  TempDir dir_;
};

// A column of the fake driver's script.
inline nlohmann::json FakeColumn(const std::string& name, const std::string& type, int sql_type,
                                 int size = 0, int scale = 0) {
  nlohmann::json column = nlohmann::json::object();
  column["name"] = name;
  column["type"] = type;
  column["sql_type"] = sql_type;
  column["size"] = size;
  column["scale"] = scale;
  return column;
}

// The statement each connection runs first, asking the driver for a text
// beyond ASCII as narrow and as wide data, and the script's answer to it.
inline const std::string kNarrowTextProbe = "SELECT '中😀', '中😀'";
inline nlohmann::json NarrowTextProbeAnswer() {
  nlohmann::json column = FakeColumn("P", "VARCHAR", 12, 2);
  return {{"sql", kNarrowTextProbe},
          {"columns", nlohmann::json::array({column, column})},
          {"rows", nlohmann::json::array({nlohmann::json::array({"中😀", "中😀"})})}};
}

// A script in which `sql` answers with `columns` and `rows`.
inline nlohmann::json FakeQuery(const std::string& sql, const nlohmann::json& columns,
                                const nlohmann::json& rows) {
  nlohmann::json statement = nlohmann::json::object();
  statement["sql"] = sql;
  statement["columns"] = columns;
  statement["rows"] = rows;
  nlohmann::json script = nlohmann::json::object();
  script["statements"] = nlohmann::json::array({statement});
  return script;
}

}  // namespace rowhaul::testing
