#include "app/sync.h"

#include <vector>

#include "app/exact_copy.h"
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
  if (options.exact_types) exact = std::make_unique<ExactRow>(DeriveExactColumns(columns));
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
