// The append-only sink the writer writes to.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"

namespace rowhaul::parquet {

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Appends all of `data`; errors read "write PATH: REASON".
  virtual Status Append(std::string_view data) = 0;
  // Appends every piece, in order, as Append would one after another.
  virtual Status AppendAll(std::span<const std::string_view> pieces) {
    for (const std::string_view piece : pieces) ROWHAUL_RETURN_IF_ERROR(Append(piece));
    return Status::Ok();
  }
};

// An OutputFile over an open file descriptor, which it does not own.
class FdOutputFile : public OutputFile {
 public:
  FdOutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Status Append(std::string_view data) override;
  // Gathers the pieces into few system calls: a row group's pages are
  // thousands of small pieces, and each call has a cost of its own.
  Status AppendAll(std::span<const std::string_view> pieces) override;
  uint64_t bytes_written() const { return bytes_written_; }

 private:
  int fd_;
  std::string path_;
  uint64_t bytes_written_ = 0;
};

}  // namespace rowhaul::parquet
