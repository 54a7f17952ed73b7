// The manifest of a running split copy, shared by the workers: written as
// incomplete before any part is touched, then again as ranges complete (at
// most once per interval, so that the cost stays linear in the ranges), and
// whole at the end.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/copy/split_manifest.h"
#include "base/status.h"

namespace rowhaul::app {

class ManifestKeeper {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `path` empty: no manifest, and every call succeeds at once.
  ManifestKeeper(std::string path, Manifest manifest,
                 std::chrono::milliseconds interval = std::chrono::seconds(1),
                 Clock now = std::chrono::steady_clock::now);

  // Writes the manifest as it stands, incomplete: it lists only the ranges
  // kept from an earlier run.
  Status Start();

  // Records a range; fails when its columns differ from those of the
  // ranges already listed, which it then leaves out.
  Status Add(ManifestRange done, std::vector<ManifestColumn> columns);

  // Writes what was recorded since the last write, if anything: after a
  // failure, so that a rerun keeps every range completed.
  Status Flush();

  // Marks the run complete and writes the manifest.
  Status Finish();

  int writes() const;  // how often the manifest was written

 private:
  Status WriteLocked();  // mutex_ held

  const std::string path_;
  const std::chrono::milliseconds interval_;
  const Clock now_;
  mutable std::mutex mutex_;
  Manifest manifest_;                                 // guarded by mutex_
  bool unwritten_ = false;                            // guarded by mutex_
  std::chrono::steady_clock::time_point last_write_;  // guarded by mutex_
  int writes_ = 0;                                    // guarded by mutex_
};

}  // namespace rowhaul::app
