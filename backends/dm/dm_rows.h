// A result set of the DM client: column descriptions and rows, read block by
// block from the protocol layer and turned into values.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "backends/dm/dm_settings.h"
#include "backends/dm/protocol.h"
#include "sql/driver.h"

namespace rowhaul::dm {

class DmRows : public sql::DriverRows {
 public:
  // `broken` is the connection's flag, raised when a fetch loses it.
  DmRows(std::unique_ptr<ProtocolResult> result, const DmSettings& settings,
         std::shared_ptr<std::atomic<bool>> broken);
  ~DmRows() override;

  const std::vector<sql::ColumnInfo>& Columns() const override { return columns_; }
  bool Next(std::span<sql::Value> values) override;
  Status Error() const override { return error_; }
  void Close() override;

 private:
  void Fail(const ProtocolError& error);
  void Convert(size_t column, const Cell& cell, sql::Value& value);
  // The forms of exactly typed files, where they differ from the texts.
  bool ConvertNative(const ProtocolColumn& desc, const sql::ColumnInfo& info, const Cell& cell,
                     sql::Value& value);

  std::unique_ptr<ProtocolResult> result_;
  std::shared_ptr<std::atomic<bool>> broken_;
  int time_zone_minutes_;
  bool native_values_;
  std::vector<sql::ColumnInfo> columns_;
  std::vector<std::string> scratch_;  // per column: texts made by the client
  Cell cell_;  // reused: clearing a cell per value costs more than reading it
  size_t block_rows_ = 0;
  size_t position_ = 0;
  bool done_ = false;
  Status error_;
};

// Turns a protocol error into a status; a lost connection raises `broken`
// and becomes a broken-connection status with the communication error text.
Status StatusOf(const ProtocolError& error, std::atomic<bool>& broken);

}  // namespace rowhaul::dm
