// The file a copy writes into: the target path itself, opened at once, or,
// with --atomic, a temporary file beside it that replaces the target only
// when complete.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/output/temporary_files.h"
#include "base/status.h"
#include "parquet/file/output_file.h"

namespace rowhaul::app {

class TargetFile {
 public:
  virtual ~TargetFile() = default;

  // Where the file's bytes are written, until Seal. Write errors read
  // "write PATH: REASON", PATH the target's.
  virtual parquet::OutputFile& output() = 0;
  // The bytes written to output() so far.
  virtual uint64_t bytes_written() const = 0;

  // A local file's descriptor, until Seal; -1 for a file a store keeps
  // without one.
  virtual int fd() const { return -1; }

  // Called once the file's bytes are complete: makes them durable where the
  // file is to replace another, and closes the descriptor; a failed close
  // is an error ("close PATH: REASON").
  virtual Status Seal() = 0;

  // Puts a sealed file in place: the atomic rename, and nothing for a
  // target written directly. Called through PutInPlace, which holds `held`.
  virtual Status Replace(const TemporaryFilesLock& held) = 0;

  // Where the sealed file's bytes can be read before Replace: the temporary
  // file, or the target written directly.
  virtual std::string SealedPath() const = 0;

  // The directory whose entry Replace changed, to sync once all are in
  // place; empty when Replace changed none.
  virtual std::string ReplacedIn() const = 0;
};

// Puts sealed files in place in their order, as one step that a terminating
// signal does not split (see temporary_files.h), then syncs each directory
// that changed so that the renames survive a crash. Stops at the first
// failure.
Status PutInPlace(std::span<const std::unique_ptr<TargetFile>> sealed);

// Creates or truncates `path` (mode 0666 less the umask), write-only: a
// pipe's reader that goes away then ends the copy with "Broken pipe"
// instead of leaving it blocked. A FIFO without a reader is waited for, at
// most `reader_wait` when that is not zero. Errors read "open PATH: REASON".
Result<std::unique_ptr<TargetFile>> OpenTargetFile(
    const std::string& path, std::chrono::milliseconds reader_wait = {});

}  // namespace rowhaul::app
