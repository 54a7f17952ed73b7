// The lock a run with a manifest holds for as long as it runs: a file
// beside the manifest ("m.json.lock"), locked with flock and holding the
// holder's pid. A second run of the same manifest stops before it touches
// anything the first one vouches for.
#pragma once

#include <memory>
#include <string>

#include "base/status.h"

namespace rowhaul::app {

class ManifestLock {
 public:
  // Takes the lock of `manifest`, or fails naming the run that holds it
  // ("manifest m.json is in use by another run (pid 4242) ...").
  static Result<std::unique_ptr<ManifestLock>> Take(const std::string& manifest);

  // Removes the lock file, then lets go of the lock.
  ~ManifestLock();
  ManifestLock(const ManifestLock&) = delete;
  ManifestLock& operator=(const ManifestLock&) = delete;

 private:
  ManifestLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
};

// "m.json.lock", the name cut so that it stays within the file name limit.
std::string ManifestLockPath(const std::string& manifest);

}  // namespace rowhaul::app
