// One copy: a query's whole result written into a new Parquet file.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/columns/row_encoder.h"
#include "app/copy/progress_reporter.h"
#include "app/output/part_splitter.h"
#include "app/output/partition_sink.h"
#include "app/output/row_sink.h"
#include "base/status.h"
#include "parquet/writer/writer.h"
#include "sql/database.h"

namespace rowhaul::app {

// The stages of a copy, named in the trace of a failed run.
enum class CopyStep {
  kQuery,       // running the query, reading its columns
  kSchema,      // turning the columns into the file schema
  kCreateFile,  // creating the target file and starting the writer
  kWriteRows,   // fetching, scanning and writing rows
  kFinishFile,  // the writer's last flush and footer
};

const char* CopyStepName(CopyStep step);

// What the command line chose for every copy; the defaults are the standard
// behaviour.
struct CopyOptions {
  parquet::WriterSettings writer;
  bool atomic = false;  // write a temporary file, renamed over the target when complete
  // Exact typing needs a handle opened with native values.
  ColumnTyping typing = ColumnTyping::kByTypeName;
  PartLimits parts;     // none: one file at the target path
  // With columns: the target is a folder of Hive-style partition folders.
  PartitionChoice partition;
  ProgressReporter* progress = nullptr;  // none: report nothing
  int statement_number = 0;              // the copy's number in the copy list
  std::string range_name;  // "range 3/8" when the copy is one range of a split copy
  std::chrono::milliseconds timeout{0};  // --timeout, to name a timed-out wait
  // Set by --jobs when another copy failed: this copy then ends between rows.
  const std::atomic<bool>* stop = nullptr;
  // With atomic: the set the files join, to be put in place by the caller
  // together with other copies' files; none: each copy's own at its end.
  SealedSet* put_in_place_later = nullptr;
  int set_order = 0;
  // Whether the copy removes what an earlier run left of its target; off
  // where the caller does it for many copies with one listing.
  bool remove_leftovers = true;
  bool checksums = false;  // take each written file's SHA-256
  // Called with the result's columns before any file is touched; its error
  // ends the copy (a split copy checks its key column).
  std::function<Status(const std::vector<sql::ColumnInfo>&)> check_columns;
  // Makes the sink the rows go into from the target, the result's file
  // schema and its columns, after the query and the schema succeeded; none:
  // the part splitter the options above describe.
  std::function<Result<std::unique_ptr<RowSink>>(
      const std::string& path, parquet::FileSchema schema,
      const std::vector<parquet::ColumnSpec>& columns)>
      make_sink;
};

// What a copy wrote: the schema of its files, and each file.
struct CopyOutcome {
  parquet::FileSchema schema;
  std::vector<WrittenFile> files;
};

// Runs `query` and writes its rows into a Parquet file at `path`, created or
// truncated only after the query and the schema succeeded. The result is
// closed on every way out, except when `stop` ends the copy: the run is
// ending then, and closing would first read the rest of the result. On
// failure *failed_step names the stage; on success *outcome, when given,
// says what was written.
Status CopyQueryToFile(sql::QuerySource& db, std::string_view query, const std::string& path,
                       CopyStep* failed_step, const CopyOptions& options = {},
                       CopyOutcome* outcome = nullptr);

}  // namespace rowhaul::app
