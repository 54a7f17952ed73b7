// The file a copy writes into: the target path itself, opened at once, or,
// with --atomic, a temporary file beside it that replaces the target only
// when complete.
#pragma once

#include <memory>
#include <string>

#include "base/status.h"

namespace rowhaul::app {

class TargetFile {
 public:
  virtual ~TargetFile() = default;

  // The descriptor to write the file's bytes to.
  virtual int fd() const = 0;

  // Called after the file is complete: puts it in place and closes it.
  // Without --atomic a failed close is ignored, as it always was.
  virtual Status Commit() = 0;
};

// Creates or truncates `path` (mode 0666 less the umask). Errors read
// "open PATH: REASON".
Result<std::unique_ptr<TargetFile>> OpenTargetFile(const std::string& path);

}  // namespace rowhaul::app
