// The open result of one ODBC statement: rows come in blocks through a
// row-array cursor. When a column holds large objects, rows come one at a
// time: large objects are read piece by piece with SQLGetData and the other
// columns stay bound where the driver allows it.
#pragma once

#include <sql.h>

#include <memory>
#include <string>
#include <vector>

#include "backends/dm/protocol.h"

namespace rowhaul::dm {

class OdbcResult : public ProtocolResult {
 public:
  // Describes the result of `statement`, which it then owns.
  // `any_column_get_data`: the driver takes SQLGetData on unbound columns
  // before the last bound one (SQL_GD_ANY_COLUMN).
  static bool Open(SQLHSTMT statement, bool any_column_get_data,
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

  OdbcResult(SQLHSTMT statement, bool any_column_get_data)
      : statement_(statement), any_column_get_data_(any_column_get_data) {}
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
  std::vector<ProtocolColumn> columns_;
  std::vector<Binding> bindings_;  // empty when every value is read with SQLGetData
  size_t block_capacity_ = 1;
  SQLULEN rows_fetched_ = 0;
  std::vector<std::string> texts_;    // per column: the decoded text or bytes
  std::u16string wide_;               // SQLGetData pieces of character data
  std::vector<char> piece_;           // one SQLGetData piece
};

}  // namespace rowhaul::dm
