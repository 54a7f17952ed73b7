// The append-only sink the writer writes to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

namespace rowhaul::parquet {

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Appends all of `data`; errors read "write PATH: REASON".
  virtual Status Append(std::string_view data) = 0;
};

// An OutputFile over an open file descriptor, which it does not own.
class FdOutputFile : public OutputFile {
 public:
  FdOutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Status Append(std::string_view data) override;
  uint64_t bytes_written() const { return bytes_written_; }

 private:
  int fd_;
  std::string path_;
  uint64_t bytes_written_ = 0;
};

}  // namespace rowhaul::parquet
