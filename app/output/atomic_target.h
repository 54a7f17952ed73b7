// Atomic replacement of a target file: the copy writes a new temporary file
// in the target's directory, and only a complete, synced file is renamed
// over the target. A failed copy, or a terminating signal, removes the
// temporary file and leaves an existing target as it was.
#pragma once

#include <memory>
#include <string>

#include "app/output/target_file.h"
#include "base/status.h"

namespace rowhaul::app {

// Whether `path` may be replaced by a rename: it is missing, a regular file,
// or a symlink that leads to no other kind of file (the link itself is then
// replaced). A directory, a device, a FIFO or a socket would be replaced by
// a regular file, or not at all, so it is refused, naming what it is.
Status CheckReplaceable(const std::string& path);

// Creates the new file in `path`'s directory: unnamed (O_TMPFILE) where the
// file system allows it, else ".NAME.XXXXXX.tmp" (NAME shortened where the
// whole would pass the file system's 255-byte name limit), exclusively and
// registered for removal on a signal as one step. An existing target's
// permission bits are kept, but never its set-id bits, and its owner and
// group as far as the user may set them; a new one gets the mode a plain
// open would give it. Seal syncs the file, gives an unnamed one its
// temporary name (registered as above) and closes it; Replace renames it
// over `path`; destruction before Replace removes the temporary file.
Result<std::unique_ptr<TargetFile>> OpenAtomicTarget(const std::string& path);

}  // namespace rowhaul::app
