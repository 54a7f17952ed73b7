#include "app/sync.h"

#include <optional>
#include <vector>

#include "app/exact_row.h"
#include "app/part_splitter.h"
#include "app/schema_derivation.h"
#include "app/server_wait.h"
#include "base/utf8.h"

namespace rowhaul::app {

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

namespace {

// The exactly typed counterpart of the row loop below: native values in
// place of column texts.
Status WriteExactRows(std::unique_ptr<sql::Rows>& rows, ExactRow& exact, PartSplitter& files,
                      CopyProgress& progress, ServerWait& wait,
                      const std::atomic<bool>* stop) {
  uint64_t row_number = 0;
  wait.Start();
  while (rows->Next()) {
    ROWHAUL_RETURN_IF_ERROR(exact.Encode(rows->Values(), ++row_number));
    ROWHAUL_RETURN_IF_ERROR(files.Write(exact.fields()));
    progress.Row(files.bytes_written());
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      (void)rows.release();  // as below: left to the process end
      return Status::Error("stopped: another copy failed");
    }
    wait.Start();
  }
  return wait.Explain(rows->Error(), "reading rows");
}

}  // namespace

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
  std::optional<ExactRow> exact;
  if (options.exact_types) exact.emplace(DeriveExactColumns(columns));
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

  *failed_step = CopyStep::kWriteRows;
  if (exact) {
    ROWHAUL_RETURN_IF_ERROR(WriteExactRows(rows, *exact, files, progress, wait, options.stop));
    *failed_step = CopyStep::kFinishFile;
    ROWHAUL_RETURN_IF_ERROR(files.Finish());
    progress.Finish(files.paths(), files.bytes_written());
    return Status::Ok();
  }
  const size_t column_count = columns.size();
  std::vector<sql::RawBytes> raw(column_count);
  std::vector<std::string> repaired(column_count);  // reused for invalid UTF-8
  std::vector<parquet::Field> fields(column_count);
  wait.Start();
  while (rows->Next()) {
    ROWHAUL_RETURN_IF_ERROR(rows->Scan(raw));
    for (size_t column_idx = 0; column_idx < column_count; ++column_idx) {
      const sql::RawBytes& value = raw[column_idx];
      parquet::Field& field = fields[column_idx];
      field.is_null = value.is_null;
      field.original_bytes.reset();
      if (value.is_null || IsValidUtf8(value.bytes)) {
        field.bytes = value.bytes;
      } else {
        // The size estimate still counts what the database sent: each bad
        // byte as the six of its escape \ufffd.
        ReplaceInvalidUtf8(value.bytes, &repaired[column_idx]);
        field.bytes = repaired[column_idx];
        field.original_bytes = value.bytes;
      }
    }
    ROWHAUL_RETURN_IF_ERROR(files.Write(fields));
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
