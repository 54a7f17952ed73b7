// The table of every MySQL type with edge values, NULLs and zero dates
// (all_types), shared by the tests that copy it through the binary.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace rowhaul::testing {

// One column of the table: its definition, and the same value as text in
// the server's words and in DuckDB's words, for the exact file.
struct TypedColumn {
  const char* name;
  const char* definition;
  const char* duckdb_type;
  const char* server_text;
  const char* duckdb_text;
};

// Its columns after the leading `id INT NOT NULL PRIMARY KEY`.
std::span<const TypedColumn> AllTypesColumns();

// CREATE TABLE all_types and the statements that fill it, for the current
// database.
std::vector<std::string> AllTypesTable();

}  // namespace rowhaul::testing
