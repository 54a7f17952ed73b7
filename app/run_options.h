// The opt-in options of a copy run: declared on the option set next to the
// tool's own five, and read into plain values once parsing succeeded. None
// of them changes anything while it is not given.
#pragma once

#include <chrono>
#include <string>

#include "app/flag_set.h"
#include "app/part_splitter.h"
#include "base/status.h"
#include "parquet/compression.h"
#include "parquet/layout.h"

namespace rowhaul::app {

struct RunOptions {
  std::string password_file;  // empty: none
  parquet::Compression compression;
  parquet::Layout layout = parquet::Layout::kFixed;
  bool atomic = false;
  bool exact_types = false;  // native values, exactly typed columns
  bool progress = false;
  PartLimits parts;
  std::chrono::milliseconds timeout{0};  // zero: none
  int jobs = 1;
};

class RunFlags {
 public:
  // Declares the options on `flags`.
  explicit RunFlags(FlagSet& flags);

  // The values, or an error naming the option and the value it refused.
  Result<RunOptions> Read() const;

 private:
  const std::string* password_file_;
  const std::string* compression_;
  const std::string* compression_level_;
  const std::string* layout_;
  const bool* atomic_;
  const bool* exact_types_;
  const bool* progress_;
  const std::string* max_rows_per_file_;
  const std::string* max_file_size_;
  const std::string* timeout_;
  const std::string* jobs_;
};

}  // namespace rowhaul::app
