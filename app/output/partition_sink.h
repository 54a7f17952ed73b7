// The rows of one copy spread over a partitioned dataset: each row goes to
// FOLDER/col=value[/col2=value2...]/part-SSSSS-RRRRR-NNNNN.parquet by the
// values of its partition columns. Memory stays bounded at any number of
// values: at most max_open_files writers are open at once; a new value at
// the limit finishes the least recently used one's file, and a later row of
// that value starts the next file of its folder.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/output/part_splitter.h"
#include "app/output/row_sink.h"
#include "base/status.h"
#include "parquet/file/file_schema.h"

namespace rowhaul::app {

// What the command line asks of a partitioned copy; no columns: a plain one.
struct PartitionChoice {
  std::vector<std::string> columns;  // --partition-by, result columns by name
  bool keep_columns = false;         // --keep-partition-columns
  size_t max_open_files = 32;        // --max-open-files
  size_t max_partitions = 10000;     // --max-partitions
  bool partitions() const { return !columns.empty(); }
};

// The columns as --partition-by gives them: "a,b".
std::string JoinedColumns(const PartitionChoice& choice);

struct PartitionSettings {
  std::vector<size_t> columns;    // the partition columns, as indexes into a row
  bool keep_columns = false;      // whether the files hold them too
  size_t max_open_files = 32;     // writers open at once, at least 1
  size_t max_partitions = 10000;  // folders one copy may create
  int statement_number = 0;       // in the file names
  int range_number = 0;           // 0: the copy is not split
  // For each file: writer settings, store, checksums (limits and leftovers
  // are not used: every file is new and named apart).
  PartSplitter::Settings file;
};

// The indexes of the columns named `names` among `columns`, in the order
// named; an error names a column the result lacks or one named twice.
Result<std::vector<size_t>> FindPartitionColumns(
    const std::vector<std::string>& names,
    const std::vector<parquet::ColumnSpec>& columns);

class PartitionSink final : public RowSink {
 public:
  // `specs` are the result's columns, in row order; `settings.columns`
  // index them.
  PartitionSink(std::string folder, std::vector<parquet::ColumnSpec> specs,
                PartitionSettings settings);
  ~PartitionSink() override;

  Status Open() override;
  Status Write(std::span<const parquet::Field> row) override;
  Status Finish() override;

  const std::vector<std::string>& paths() const override { return paths_; }
  const std::vector<WrittenFile>& written() const override { return written_; }
  uint64_t bytes_written() const override;
  uint64_t bytes_buffered() const override;

 private:
  struct OpenFile {
    std::unique_ptr<PartSplitter> file;
    std::list<std::string>::iterator recent;  // its place in recent_
  };

  Result<std::string> FolderOf(std::span<const parquet::Field> row) const;
  Result<OpenFile*> FileFor(const std::string& folder);
  Status Start(const std::string& folder);
  Status Close(const std::string& folder);

  std::string folder_;
  std::vector<parquet::ColumnSpec> specs_;  // every column's, in row order
  std::vector<size_t> kept_;                // the row's columns the files hold
  PartitionSettings settings_;
  Result<parquet::FileSchema> schema_;
  std::vector<parquet::Field> kept_fields_;
  // Each partition folder made so far, with the number of its next file.
  std::map<std::string, uint64_t> folders_;
  std::map<std::string, OpenFile> open_;
  std::list<std::string> recent_;  // open folders, most recently written first
  std::vector<std::string> paths_;
  std::vector<WrittenFile> written_;
  uint64_t bytes_of_closed_files_ = 0;
};

}  // namespace rowhaul::app
