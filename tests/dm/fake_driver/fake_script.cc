/*
 * Answers the driver's questions from a JSON script named by FAKE_DM_SCRIPT and appends log lines
 * to the file named by FAKE_DM_LOG. The script is parsed once, on first use, and then shared by
 * all connections under one mutex. Lookup turns the first matching statement entry into an Outcome
 * and counts its use, so repeated executions can give different results. The rows are not copied:
 * an Outcome points into the loaded JSON, which must therefore stay unchanged. ValueBytes later
 * turns single cells into bytes.
 */
#include "fake_script.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace fake_dm {
namespace {

// Not recursive, so a function that holds it must not call another one that locks it, Log
// included.
std::mutex mutex;

struct Script {
  nlohmann::json json;
  std::vector<int> used;  // matches so far, per statement entry
};

// Callers must hold the mutex, as Lookup changes the use counts through the returned reference.
Script& Loaded() {
  static Script script = [] {
    Script s;
    const char* path = std::getenv("FAKE_DM_SCRIPT");
    if (path != nullptr) {
      std::ifstream file(path);
      // With exceptions switched off, invalid JSON gives a discarded value, which is replaced by
      // an empty object so that key lookups still work.
      s.json = nlohmann::json::parse(file, nullptr, false);
      if (s.json.is_discarded()) s.json = nlohmann::json::object();
    }
    s.used.resize(s.json.value("statements", nlohmann::json::array()).size());
    return s;
  }();
  return script;
}

ScriptError ErrorOf(const nlohmann::json& json) {
  return {json.value("state", "HY000"), json.value("native", -1),
          json.value("message", "scripted failure")};
}

}  // namespace

bool ConnectError(ScriptError& error) {
  std::lock_guard<std::mutex> lock(mutex);
  const Script& script = Loaded();
  if (!script.json.contains("connect_error")) return false;
  error = ErrorOf(script.json["connect_error"]);
  return true;
}

unsigned GetDataExtensions() {
  std::lock_guard<std::mutex> lock(mutex);
  return Loaded().json.value("getdata_extensions", 0u);
}

bool NarrowIsLatin1() {
  std::lock_guard<std::mutex> lock(mutex);
  return Loaded().json.value("narrow_encoding", "utf-8") == "latin1";
}

bool LogBinds() {
  std::lock_guard<std::mutex> lock(mutex);
  return Loaded().json.value("log_binds", false);
}

Outcome Lookup(const std::string& sql) {
  std::lock_guard<std::mutex> lock(mutex);
  Script& script = Loaded();
  Outcome outcome;
  if (!script.json.contains("statements")) return outcome;
  const nlohmann::json& statements = script.json["statements"];
  for (size_t i = 0; i < statements.size(); ++i) {
    const nlohmann::json& entry = statements[i];
    // Entries are tried in order, so a specific one must stand before a prefix that also covers
    // it.
    const bool match = entry.contains("sql") ? entry["sql"].get<std::string>() == sql
                                             : sql.starts_with(entry.value("prefix", ""));
    if (!match) continue;
    // A used-up entry is passed over: with times 1, the second execution falls through to a later
    // match.
    if (entry.contains("times") && script.used[i] >= entry["times"].get<int>()) continue;
    ++script.used[i];
    if (entry.contains("error")) {
      outcome.has_error = true;
      outcome.error = ErrorOf(entry["error"]);
      return outcome;
    }
    if (!entry.contains("columns")) return outcome;
    outcome.has_result = true;
    for (const nlohmann::json& c : entry["columns"]) {
      Column column;
      column.name = c.value("name", "");
      column.type_name = c.value("type", "");
      column.sql_type = c.value("sql_type", 12);
      column.size = c.value("size", 0ul);
      column.scale = c.value("scale", 0);
      column.nullable = c.value("nullable", 1);
      column.leading = c.value("leading", 2);
      column.is_unsigned = c.value("unsigned", false);
      if (c.contains("type_name_error")) {
        column.type_name_fails = true;
        column.type_name_error = ErrorOf(c["type_name_error"]);
      }
      outcome.columns.push_back(column);
    }
    // An entry with columns must also have rows, since a const lookup cannot create the key.
    outcome.rows = &entry["rows"];
    outcome.fail_after = entry.value("fail_after", -1l);
    if (entry.contains("fetch_error")) outcome.fetch_error = ErrorOf(entry["fetch_error"]);
    return outcome;
  }
  return outcome;
}

void Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex);
  const char* path = std::getenv("FAKE_DM_LOG");
  if (path == nullptr) return;
  // Opened and closed per line, so each line is in the file when the call returns.
  std::ofstream(path, std::ios::app) << line << "\n";
}

std::string ValueBytes(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.contains("hex")) {
    const std::string hex = value["hex"];
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      // Two hex digits make one byte: "4A4B" gives "JK".
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
  }
  if (value.is_object() && value.contains("repeat")) {
    const std::string unit = value["repeat"];
    const long count = value.value("count", 1l);
    std::string bytes;
    bytes.reserve(unit.size() * count);
    // Lets a short script describe a long value: "ab" with count 3 gives "ababab".
    for (long i = 0; i < count; ++i) bytes += unit;
    return bytes;
  }
  // Other values use their JSON text, so 12 gives "12".
  return value.dump();
}

}  // namespace fake_dm
