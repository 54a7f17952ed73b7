// Where a copy's encoded rows go. The copy loop knows only this interface:
// the part splitter (one file, or a series of parts) is the sink of every
// copy today; another output kind (files per value of a column, say) is one
// more implementation.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/status.h"
#include "parquet/writer/writer.h"

namespace rowhaul::app {

// A file a sink completed.
struct WrittenFile {
  std::string path;
  uint64_t rows = 0;
  uint64_t bytes = 0;
  std::string sha256;  // hex; set when the sink was asked for it
};

class RowSink {
 public:
  virtual ~RowSink() = default;

  // Before the first row: creates what the sink needs at once (the first
  // file, for a single target).
  virtual Status Open() = 0;
  // One row, its fields in the order of the schema the sink was made with.
  virtual Status Write(std::span<const parquet::Field> row) = 0;
  // After the last row: every file complete and put in place (or handed on).
  virtual Status Finish() = 0;

  // The files begun so far, in order.
  virtual const std::vector<std::string>& paths() const = 0;
  // The files completed so far, in order, with their rows and bytes.
  virtual const std::vector<WrittenFile>& written() const = 0;
  virtual uint64_t bytes_written() const = 0;
  // What the open writers hold that is not written yet.
  virtual uint64_t bytes_buffered() const = 0;
};

}  // namespace rowhaul::app
