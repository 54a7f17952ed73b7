// The files of one copy: the target itself, or, with --max-rows-per-file or
// --max-file-size, a series of complete part files ("orders-00000.parquet",
// "orders-00001.parquet", ...) with the same schema, cut only between rows.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/output/part_leftovers.h"
#include "app/output/part_names.h"
#include "app/output/row_sink.h"
#include "app/output/target_file.h"
#include "app/output/target_store.h"
#include "base/status.h"
#include "parquet/file/file_schema.h"
#include "parquet/file/output_file.h"
#include "parquet/writer/writer.h"

namespace rowhaul::app {

struct PartLimits {
  uint64_t max_rows = 0;   // 0: no limit
  uint64_t max_bytes = 0;  // 0: no limit
  bool splits() const { return max_rows != 0 || max_bytes != 0; }
};

class PartSplitter final : public RowSink {
 public:
  struct Settings {
    PartLimits limits;
    parquet::WriterSettings writer;
    // Each file a temporary one until all are complete; then all are renamed
    // over their targets, in order.
    bool atomic = false;
    // The longest wait for the reader of a FIFO target; zero: no limit.
    std::chrono::milliseconds reader_wait{0};
    // Where the files go; none: the store that holds the target.
    TargetStore* store = nullptr;
    // Atomic files go into this set instead of being committed by Finish;
    // `set_order` places them in it.
    SealedSet* put_in_place_later = nullptr;
    int set_order = 0;
    // Whether Finish removes what an earlier run left of the target (parts
    // of higher numbers, temporary files); off where the caller removes
    // them for many copies at once.
    bool remove_leftovers = true;
    // Whether each written file's SHA-256 is taken.
    bool checksums = false;
  };

  PartSplitter(std::string target, parquet::FileSchema schema, Settings settings);
  ~PartSplitter() override;

  // Creates the first file and its writer; for parts, any missing folder of
  // it too.
  Status Open() override;

  // Writes one row, first finishing the current part and starting the next
  // when the row would go beyond a limit. A part is full at max_rows rows,
  // or once its bytes written plus the writer's estimate of what it still
  // holds reach max_bytes.
  Status Write(std::span<const parquet::Field> row) override;

  // Finishes the last file: footer, then every file put in place (or handed
  // to the set). For parts, then removes higher-numbered parts an earlier
  // run left, and with --atomic any temporary file a killed run left.
  Status Finish() override;

  // The files begun so far, in order.
  const std::vector<std::string>& paths() const override { return paths_; }
  // The files completed so far, in order, with their rows and bytes.
  const std::vector<WrittenFile>& written() const override { return written_; }
  uint64_t bytes_written() const override;
  // What the current file's writer holds that is not written yet.
  uint64_t bytes_buffered() const override;

 private:
  Status FinishPart();
  bool PartIsFull() const;

  std::string target_;
  parquet::FileSchema schema_;
  Settings settings_;
  TargetStore& store_;
  std::vector<std::string> paths_;
  std::vector<WrittenFile> written_;
  uint64_t bytes_of_finished_parts_ = 0;
  uint64_t rows_in_part_ = 0;
  // Complete files waiting to be committed together.
  std::vector<std::unique_ptr<TargetFile>> sealed_;
  // The current part; declared in this order so that the writer goes before
  // the file it writes to.
  std::unique_ptr<TargetFile> target_file_;
  std::unique_ptr<parquet::Writer> writer_;
};

}  // namespace rowhaul::app
