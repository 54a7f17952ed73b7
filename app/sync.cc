#include "app/sync.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/exact_copy.h"
#include "app/part_splitter.h"
#include "app/schema_derivation.h"
#include "app/server_wait.h"
#include "base/utf8.h"
#include "sql/column_text.h"

namespace rowhaul::app {
namespace {

// The current row's column texts as writer fields. Texts the backend already
// holds are viewed where they lie (valid until the next row, and the writer
// copies them before that); the rest are formatted into buffers reused from
// row to row. Only byte strings and texts can hold bytes outside UTF-8: the
// formatted kinds are ASCII.
class RowFields {
 public:
  explicit RowFields(size_t column_count)
      : raw_(column_count), repaired_(column_count), fields_(column_count) {}

  Status Fill(const sql::Rows& rows) {
    const std::span<const sql::Value> values = rows.Values();
    for (size_t column_idx = 0; column_idx < fields_.size(); ++column_idx) {
      const sql::Value& value = values[column_idx];
      parquet::Field& field = fields_[column_idx];
      const std::optional<std::string_view> held = sql::HeldColumnText(value);
      if (value.kind == sql::Value::Kind::kNull) {
        field = parquet::Field::Null();
      } else if (!held) {
        std::string& text = raw_[column_idx].bytes;
        // The scan names the column of a value that has no column text.
        if (!sql::FormatColumnText(value, &text)) return rows.Scan(raw_);
        field = parquet::Field::Bytes(text);
      } else if (!IsText(value.kind) || IsValidUtf8(*held)) {
        field = parquet::Field::Bytes(*held);
      } else {
        // The size estimate still counts what the database sent: each bad
        // byte as the six of its escape \ufffd.
        ReplaceInvalidUtf8(*held, &repaired_[column_idx]);
        field = parquet::Field::Repaired(repaired_[column_idx], *held);
      }
    }
    return Status::Ok();
  }

  std::span<const parquet::Field> fields() const { return fields_; }

 private:
  static bool IsText(sql::Value::Kind kind) {
    return kind == sql::Value::Kind::kBytes || kind == sql::Value::Kind::kText;
  }

  std::vector<sql::RawBytes> raw_;
  std::vector<std::string> repaired_;  // reused for invalid UTF-8
  std::vector<parquet::Field> fields_;
};

}  // namespace

const char* CopyStepName(CopyStep step) {
  switch (step) {
    case CopyStep::kQuery: return "query";
    case CopyStep::kSchema: return "derive schema";
    case CopyStep::kCreateFile: return "create file";
    case CopyStep::kWriteRows: return "write rows";
    case CopyStep::kFinishFile: return "finish file";
  }
  return "unknown";
}

Status sync(sql::Database& db, std::string_view query, const std::string& path,
            CopyStep* failed_step, const CopyOptions& options) {
  *failed_step = CopyStep::kQuery;
  ServerWait wait(options.timeout);
  wait.Start();
  Result<std::unique_ptr<sql::Rows>> queried = db.Query(query);
  if (!queried.ok()) return wait.Explain(queried.status(), "running the query");
  // Closing on destruction covers every return below.
  std::unique_ptr<sql::Rows> rows = std::move(queried).value();
  const std::vector<sql::ColumnInfo>& columns = rows->ColumnTypes();

  *failed_step = CopyStep::kSchema;
  std::unique_ptr<ExactRow> exact;
  if (options.exact_types) {
    exact = std::make_unique<ExactRow>(DeriveExactColumns(columns, options.type_names));
  }
  const std::vector<parquet::ColumnSpec> specs =
      exact ? SpecsOf(exact->columns()) : DeriveColumnSpecs(columns);
  Result<parquet::FileSchema> schema = parquet::BuildFileSchema(DeriveRootName(path), specs);
  if (!schema.ok()) return schema.status();

  *failed_step = CopyStep::kCreateFile;
  CopyProgress progress(options.progress, options.statement_number, path);
  // Each file is closed on every way out; an atomic one is removed unless
  // it was finished.
  PartSplitter files(path, std::move(schema).value(),
                     {.limits = options.parts, .writer = options.writer,
                      .atomic = options.atomic});
  ROWHAUL_RETURN_IF_ERROR(files.Open());

  if (exact) {
    *failed_step = CopyStep::kWriteRows;
    ROWHAUL_RETURN_IF_ERROR(WriteExactRows(rows, *exact, files, progress, wait, options.stop));
    *failed_step = CopyStep::kFinishFile;
    ROWHAUL_RETURN_IF_ERROR(files.Finish());
    progress.Finish(files.paths(), files.bytes_written());
    return Status::Ok();
  }

  *failed_step = CopyStep::kWriteRows;
  RowFields row(columns.size());
  wait.Start();
  while (rows->Next()) {
    ROWHAUL_RETURN_IF_ERROR(row.Fill(*rows));
    ROWHAUL_RETURN_IF_ERROR(files.Write(row.fields()));
    progress.Row(files.bytes_written());
    if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) {
      // Closing would read the rest of the result first; the run is ending,
      // so the result and its connection are left to the process end.
      (void)rows.release();
      return Status::Error("stopped: another copy failed");
    }
    wait.Start();
  }
  ROWHAUL_RETURN_IF_ERROR(wait.Explain(rows->Error(), "reading rows"));

  *failed_step = CopyStep::kFinishFile;
  ROWHAUL_RETURN_IF_ERROR(files.Finish());
  progress.Finish(files.paths(), files.bytes_written());
  return Status::Ok();
}

}  // namespace rowhaul::app
