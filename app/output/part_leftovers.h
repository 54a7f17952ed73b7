// What an earlier run may have left of a target's parts, listed once so
// that a run of many parts does not read the folder again for each: the
// parts themselves, each part's own parts, and temporary files of either
// that a killed run could not remove.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/output/target_store.h"
#include "base/status.h"

namespace rowhaul::app {

class PartLeftovers {
 public:
  // Lists the regular files whose names `target`'s pattern gives: part n
  // (PartPath(target, n), any number), with `nested` part m of part n
  // (PartPath(PartPath(target, n), m)), and ".NAME.XXXXXX.tmp" for each
  // such NAME. Nothing else is ever listed, so nothing else is removed. A
  // folder that cannot be read lists nothing.
  PartLeftovers(TargetStore& store, const std::string& target, bool nested);

  // Removes the temporary files of the parts whose number `owned` accepts.
  Status RemoveTemporaries(const std::function<bool(int)>& owned);

  // Removes the files listed for part `part` that are not among `kept`.
  // Safe to call from several threads.
  Status RemoveStale(int part, std::span<const std::string> kept);

  // The same, put off until RemoveMarked: for files replaced all at once.
  void RemoveStaleLater(int part, std::span<const std::string> kept);
  Status RemoveMarked();

  // Removes the files listed for every part numbered `first` or higher.
  Status RemoveFrom(int first);

  // Folders read by the listing (a bound for tests of the cost).
  size_t folders_listed() const { return folders_listed_; }

 private:
  struct Leftover {
    std::string path;
    bool temporary = false;
  };

  std::vector<TargetStore::Entry> ListFolder(const std::string& folder);
  void Add(int part, std::string path, bool temporary);
  // Takes the files of `part` other than `kept` off the list.
  std::vector<Leftover> TakeStaleLocked(int part, std::span<const std::string> kept);

  TargetStore& store_;
  std::mutex mutex_;
  std::map<int, std::vector<Leftover>> by_part_;  // guarded by mutex_
  std::vector<Leftover> marked_;                  // guarded by mutex_
  size_t folders_listed_ = 0;
};

// Removes the parts of `target` numbered `first_stale` or higher that an
// earlier run left, and the temporary files of any of its parts: one
// listing of the folder.
Status RemoveStaleParts(TargetStore& store, const std::string& target, int first_stale);
inline Status RemoveStaleParts(const std::string& target, int first_stale) {
  return RemoveStaleParts(StoreFor(target), target, first_stale);
}

// Removes ".NAME.XXXXXX.tmp" files a killed --atomic copy left beside
// `target` (files of that exact pattern only).
Status RemoveTemporariesOf(TargetStore& store, const std::string& target);

}  // namespace rowhaul::app
