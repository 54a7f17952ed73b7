// The open result of one ODBC statement: rows come in blocks through a
// row-array cursor. When a column holds large objects, rows come one at a
// time: large objects are read piece by piece with SQLGetData and the other
// columns stay bound where the driver allows it.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "backends/dm/protocol.h"

namespace rowhaul::dm {

// What the connection learnt about its driver.
struct OdbcDriverFacts {
  // The driver takes SQLGetData on unbound columns before the last bound one
  // (SQL_GD_ANY_COLUMN).
  bool any_column_get_data = false;
  // Character data as SQL_C_CHAR is UTF-8, so that it needs no conversion;
  // else it is read as UTF-16 (SQL_C_WCHAR).
  bool narrow_text_is_utf8 = false;
};

class OdbcResult : public ProtocolResult {
 public:
  // Describes the result of `statement`, which it then owns.
  static bool Open(SQLHSTMT statement, const OdbcDriverFacts& facts,
                   std::unique_ptr<ProtocolResult>& result, ProtocolError& error);
  ~OdbcResult() override;

  const std::vector<ProtocolColumn>& Columns() const override { return columns_; }
  bool FetchBlock(size_t& rows, ProtocolError& error) override;
  bool GetCell(size_t row, size_t column, Cell& cell, ProtocolError& error) override;
  void Close() override;

 private:
  struct Binding {
    SQLSMALLINT c_type = 0;  // 0: unbound, read with SQLGetData
    size_t element_bytes = 0;
    std::vector<char> data;
    std::vector<SQLLEN> indicators;
  };

  OdbcResult(SQLHSTMT statement, const OdbcDriverFacts& facts)
      : statement_(statement),
        any_column_get_data_(facts.any_column_get_data),
        text_c_type_(facts.narrow_text_is_utf8 ? SQL_C_CHAR : SQL_C_WCHAR) {}
  // The C type and the buffer size of one value of a bound column.
  void Layout(const ProtocolColumn& column, SQLSMALLINT& c_type, size_t& bytes) const;
  bool Describe(ProtocolError& error);
  bool Bind(ProtocolError& error);
  // Asks for the column's own interval precisions; `data` is its bound
  // buffer, or null for a column read with SQLGetData.
  bool SetIntervalPrecisions(size_t column, SQLPOINTER data, ProtocolError& error);
  bool ReadBound(size_t row, size_t column, Cell& cell, ProtocolError& error);
  bool ReadUnbound(size_t column, Cell& cell, ProtocolError& error);
  bool ReadVariable(size_t column, SQLSMALLINT c_type, bool& is_null, ProtocolError& error);
  ProtocolError StatementError() const;

  SQLHSTMT statement_;
  bool any_column_get_data_;
  SQLSMALLINT text_c_type_;  // SQL_C_CHAR (UTF-8) or SQL_C_WCHAR
  std::vector<ProtocolColumn> columns_;
  std::vector<Binding> bindings_;  // empty when every value is read with SQLGetData
  size_t block_capacity_ = 1;
  SQLULEN rows_fetched_ = 0;
  std::vector<std::string> texts_;    // per column: the decoded text or bytes
  std::u16string wide_;               // SQLGetData pieces of UTF-16 data
  std::vector<char> piece_;           // one SQLGetData piece
};

}  // namespace rowhaul::dm
