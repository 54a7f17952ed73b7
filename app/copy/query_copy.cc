#include "app/copy/query_copy.h"

#include <memory>
#include <vector>

#include "app/connect/server_wait.h"
#include "app/output/root_name.h"

namespace rowhaul::app {
namespace {

bool StopRequested(const CopyOptions& options) {
  return options.stop != nullptr && options.stop->load(std::memory_order_relaxed);
}

// Writes every remaining row of `rows` into `files`, then checks the
// result's error.
Status WriteRows(std::unique_ptr<sql::Rows>& rows, RowEncoder& encoder, RowSink& files,
                 CopyProgress& progress, ServerWait& wait, const CopyOptions& options) {
  uint64_t row_number = 0;
  wait.Start();
  while (rows->Next()) {
    ROWHAUL_RETURN_IF_ERROR(encoder.Encode(*rows, ++row_number));
    ROWHAUL_RETURN_IF_ERROR(files.Write(encoder.fields()));
    progress.Row(files);
    if (StopRequested(options)) {
      // Closing would read the rest of the result first; the run is ending,
      // so the result and its connection are left to the process end.
      (void)rows.release();
      return Status::Error("stopped: another copy failed");
    }
    wait.Start();
  }
  return wait.Explain(rows->Error(), "reading rows");
}

// Each file of a partitioned copy is named by the copy's statement and,
// in a split copy, its range, so that no two copies share a file.
Result<std::unique_ptr<RowSink>> MakePartitionSink(
    const std::string& path, const std::vector<parquet::ColumnSpec>& specs,
    const CopyOptions& options) {
  Result<std::vector<size_t>> columns =
      FindPartitionColumns(options.partition.columns, specs);
  if (!columns.ok()) return columns.status();
  PartitionSettings settings{.columns = std::move(columns).value(),
                             .keep_columns = options.partition.keep_columns,
                             .max_open_files = options.partition.max_open_files,
                             .max_partitions = options.partition.max_partitions,
                             .statement_number = options.statement_number,
                             .range_number = 0,
                             .file = {.limits = {},
                                      .writer = options.writer,
                                      .reader_wait = options.timeout,
                                      .checksums = options.checksums}};
  return std::unique_ptr<RowSink>(
      std::make_unique<PartitionSink>(path, specs, std::move(settings)));
}

// The sink the options ask for; by default the target file, or its parts.
Result<std::unique_ptr<RowSink>> MakeSink(const std::string& path,
                                          parquet::FileSchema schema,
                                          const RowEncoder& encoder,
                                          const CopyOptions& options) {
  if (options.make_sink)
    return options.make_sink(path, std::move(schema), encoder.specs());
  if (options.partition.partitions())
    return MakePartitionSink(path, encoder.specs(), options);
  return std::unique_ptr<RowSink>(std::make_unique<PartSplitter>(
      path, std::move(schema),
      PartSplitter::Settings{.limits = options.parts,
                             .writer = options.writer,
                             .atomic = options.atomic,
                             .reader_wait = options.timeout,
                             .put_in_place_later = options.put_in_place_later,
                             .set_order = options.set_order,
                             .remove_leftovers = options.remove_leftovers,
                             .checksums = options.checksums}));
}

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

Status CopyQueryToFile(sql::QuerySource& db, std::string_view query, const std::string& path,
                       CopyStep* failed_step, const CopyOptions& options,
                       CopyOutcome* outcome) {
  *failed_step = CopyStep::kQuery;
  ServerWait wait(options.timeout);
  wait.Start();
  Result<std::unique_ptr<sql::Rows>> queried = db.Query(query);
  if (!queried.ok()) return wait.Explain(queried.status(), "running the query");
  // Closing on destruction covers every return below.
  std::unique_ptr<sql::Rows> rows = std::move(queried).value();

  *failed_step = CopyStep::kSchema;
  if (options.check_columns) ROWHAUL_RETURN_IF_ERROR(options.check_columns(rows->ColumnTypes()));
  const std::unique_ptr<RowEncoder> encoder = MakeRowEncoder(rows->ColumnTypes(), options.typing);
  Result<parquet::FileSchema> schema =
      parquet::BuildFileSchema(DeriveRootName(path), encoder->specs());
  if (!schema.ok()) return schema.status();

  *failed_step = CopyStep::kCreateFile;
  CopyProgress progress(options.progress, options.statement_number, path,
                        options.range_name);
  // Each file is closed on every way out; an atomic one is removed unless
  // it was finished.
  if (outcome != nullptr) outcome->schema = *schema;
  Result<std::unique_ptr<RowSink>> sink =
      MakeSink(path, std::move(schema).value(), *encoder, options);
  if (!sink.ok()) return sink.status();
  RowSink& files = **sink;
  ROWHAUL_RETURN_IF_ERROR(files.Open());

  *failed_step = CopyStep::kWriteRows;
  ROWHAUL_RETURN_IF_ERROR(WriteRows(rows, *encoder, files, progress, wait, options));

  *failed_step = CopyStep::kFinishFile;
  ROWHAUL_RETURN_IF_ERROR(files.Finish());
  progress.Finish(files.paths(), files.bytes_written());
  if (outcome != nullptr) outcome->files = files.written();
  return Status::Ok();
}

}  // namespace rowhaul::app
