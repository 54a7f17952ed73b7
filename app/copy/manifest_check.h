// What a split copy's --manifest must be, checked before anything connects:
// a path the run may replace with a regular file, that none of the run's
// parts names, in a folder that exists; then the run's lock on it.
#pragma once

#include <string>

#include "app/copy/copy_statement.h"
#include "base/status.h"

namespace rowhaul::app {

struct ManifestCheck {
  std::string manifest;  // as given on the command line
  bool resume = false;
  bool consistent = false;
  const CopyStatement* statement = nullptr;  // the split copy
};

// Refuses a manifest the run could not write without harm, or with a
// setting it cannot be kept under; creates its folder as parts' folders
// are created; then takes the run's lock (manifest_lock.h), held until the
// process ends. Does nothing without a manifest.
Status PrepareManifest(const ManifestCheck& check);

// The part path (or the target) of `target` that `path` names too, by any
// spelling, through a symlink, or as a hard link of an existing part; empty
// when none.
std::string PartNamedByManifest(const std::string& path, const std::string& target);

}  // namespace rowhaul::app
