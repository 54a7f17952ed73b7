#include "backends/mysql/result_set.h"

#include <mysql.h>

#include "backends/mysql/connection.h"
#include "backends/mysql/errors.h"
#include "backends/mysql/field_facts.h"

namespace rowhaul::mysql {

ResultSet::ResultSet(Connection& connection, MYSQL_RES* result)
    : connection_(connection), result_(result) {
  if (result_ == nullptr) return;
  const unsigned int count = mysql_num_fields(result_);
  const MYSQL_FIELD* fields = mysql_fetch_fields(result_);
  columns_.reserve(count);
  forms_.reserve(count);
  for (unsigned int i = 0; i < count; ++i) {
    const ColumnDescription description{static_cast<int>(fields[i].type),
                                        fields[i].flags, fields[i].charsetnr};
    columns_.push_back({std::string(fields[i].name, fields[i].name_length),
                        TypeName(description), (fields[i].flags & NOT_NULL_FLAG) == 0});
    FillSizeFacts(fields[i], columns_.back());
    SetColumnKind(columns_.back());
    forms_.push_back(FormOf(description));
  }
}

ResultSet::~ResultSet() { Close(); }

bool ResultSet::Next(std::span<sql::Value> values) {
  if (closed_ || result_ == nullptr || !error_.ok()) return false;
  MYSQL_ROW row = mysql_fetch_row(result_);
  if (row == nullptr) {
    MYSQL* mysql = connection_.mysql_;
    if (mysql_errno(mysql) != 0) {
      error_ = LastError(mysql);
      if (IsConnectionLost(mysql_errno(mysql))) {
        connection_.broken_ = true;
        error_ = Status::BadConnection(error_.message());
      }
    }
    return false;
  }
  const unsigned long* lengths = mysql_fetch_lengths(result_);
  for (size_t i = 0; i < forms_.size() && i < values.size(); ++i) {
    if (row[i] == nullptr) {
      values[i] = sql::Value{};
      continue;
    }
    Status status = MakeValue(forms_[i], std::string_view(row[i], lengths[i]), values[i]);
    if (!status.ok()) {
      error_ = std::move(status);
      return false;
    }
  }
  return true;
}

void ResultSet::Close() {
  if (closed_) return;
  closed_ = true;
  MYSQL* mysql = connection_.mysql_;
  // Freeing a streamed result reads and discards its remaining rows; later
  // result sets of the same query are discarded the same way.
  if (result_ != nullptr) mysql_free_result(result_);
  result_ = nullptr;
  while (!connection_.broken_ && mysql_more_results(mysql)) {
    if (mysql_next_result(mysql) != 0) {
      if (IsConnectionLost(mysql_errno(mysql))) connection_.broken_ = true;
      break;
    }
    if (MYSQL_RES* more = mysql_use_result(mysql)) mysql_free_result(more);
  }
  if (mysql_errno(mysql) != 0 && IsConnectionLost(mysql_errno(mysql))) {
    connection_.broken_ = true;
  }
  connection_.busy_ = false;
}

}  // namespace rowhaul::mysql
