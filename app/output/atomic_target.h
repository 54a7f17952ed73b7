// Atomic replacement of a target file: the copy writes a new temporary file
// in the target's directory, and only a complete, synced file is renamed
// over the target. A failed copy, or SIGINT or SIGTERM, removes the
// temporary file and leaves an existing target as it was.
#pragma once

#include <memory>
#include <string>

#include "app/output/target_file.h"
#include "base/status.h"

namespace rowhaul::app {

// Creates ".NAME.XXXXXX.tmp" beside `path`, exclusively (never through an
// existing name or symlink), with the mode a plain open would give the
// target. Commit syncs the data, renames it over `path` and syncs the
// directory; destruction without a commit removes the temporary file.
Result<std::unique_ptr<TargetFile>> OpenAtomicTarget(const std::string& path);

// Installs handlers for SIGINT and SIGTERM that remove every temporary file
// still open, then end the process by the same signal. Called once, before
// the first copy, and only when --atomic is given.
void RemoveTemporaryFilesOnSignal();

}  // namespace rowhaul::app
