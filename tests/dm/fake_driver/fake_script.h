// The script a test gives the fake DM ODBC driver (a JSON file named by
// FAKE_DM_SCRIPT), and the log of what the driver received (FAKE_DM_LOG).
//
// {"connect_error": ERROR,                      optional: every login fails
//  "narrow_encoding": "latin1",                 optional: SQL_C_CHAR data in
//                                               Latin-1 ("?" beyond it); UTF-8
//                                               by default
//  "log_binds": true,                           optional: log each SQLBindCol
//                                               and SQLGetData C type
//  "getdata_extensions": N,                     optional: SQL_GETDATA_EXTENSIONS
//                                               bits (default 0: SQLGetData only
//                                               after the last bound column, one
//                                               row at a time, unbound columns)
//  "statements": [                              first match wins
//    {"sql": "exact text" | "prefix": "text",
//     "times": N,                               optional: matches N times only
//     "error": ERROR,                           fails at execution, or
//     "no_result": true,                        runs without a result set, or
//     "columns": [{"name", "type", "sql_type", "size", "scale", "nullable",
//                  "leading", "unsigned", "type_name_error": ERROR}],
//     "rows": [[value, ...], ...],
//     "fetch_error": ERROR, "fail_after": N}]}  fetching row N fails
// ERROR is {"state": "08S01", "native": -70019, "message": "..."}. A value is
// null, a number, a string, {"hex": "ff00"}, {"repeat": "ab", "count": N}, or
// an interval {"neg", "year", "month", "day", "hour", "minute", "second",
// "fraction"} (fraction in microseconds). Statements without a match run
// without a result set. Unless the statement handle has SQL_ATTR_NOSCAN on,
// ODBC escapes are rewritten before matching, as a driver would.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake_dm {

struct ScriptError {
  std::string state;
  int native = 0;
  std::string message;
};

struct Column {
  std::string name;
  std::string type_name;
  int sql_type = 12;
  unsigned long size = 0;
  int scale = 0;
  int nullable = 1;
  int leading = 2;
  bool is_unsigned = false;
  bool type_name_fails = false;  // SQL_DESC_TYPE_NAME fails with type_name_error
  ScriptError type_name_error;
};

struct Outcome {
  bool has_error = false;
  ScriptError error;
  bool has_result = false;
  std::vector<Column> columns;
  const nlohmann::json* rows = nullptr;
  long fail_after = -1;
  ScriptError fetch_error;
};

// The login error of the script, if any.
bool ConnectError(ScriptError& error);

// What the driver reports for SQL_GETDATA_EXTENSIONS.
unsigned GetDataExtensions();

// Whether SQL_C_CHAR data is Latin-1 rather than UTF-8.
bool NarrowIsLatin1();

// Whether the C types the caller asks for are logged.
bool LogBinds();

// What the script says `sql` does; counts the match against "times".
Outcome Lookup(const std::string& sql);

// Appends one line to the log.
void Log(const std::string& line);

// A value's bytes: text as UTF-8, {"hex"} and {"repeat"} expanded.
std::string ValueBytes(const nlohmann::json& value);

}  // namespace fake_dm
