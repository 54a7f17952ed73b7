// Where a copy's finished bytes go. Code above this seam creates, commits,
// lists and removes files only through a store, so that another kind of
// storage is one more implementation and one line in the table of stores
// (target_store.cc), with nothing to change where copies are made.
//
// A file is created for writing either at its name (a plain target: a
// FIFO, standard output) or invisible until committed (atomic); its bytes
// go to the OutputFile it hands out, so a store needs no local file. Committing
// puts a set of sealed files in place together; a file dropped before its
// commit is removed, so an aborted copy leaves nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/output/target_file.h"
#include "base/status.h"

namespace rowhaul::app {

class TargetStore {
 public:
  virtual ~TargetStore() = default;

  struct CreateOptions {
    bool atomic = false;  // invisible under its name until committed
    // The longest wait for the reader of a FIFO; zero: no limit.
    std::chrono::milliseconds reader_wait{0};
  };
  // A new file for `path`; with atomic, an existing one stays as it is
  // until the commit.
  virtual Result<std::unique_ptr<TargetFile>> Create(const std::string& path,
                                                     const CreateOptions& options) = 0;
  // Puts sealed files in place, in their order, as one step that a
  // terminating signal does not split; stops at the first failure.
  virtual Status Commit(std::span<const std::unique_ptr<TargetFile>> sealed) = 0;
  // Whether an atomic file can replace what is at `path`: refuses anything
  // the store would replace by a file of another kind, naming it.
  virtual Status CheckReplaceable(const std::string& path) = 0;
  // Whether the store can take `path` at all, checked before the run
  // connects: for an object, that the name parses and credentials are set.
  virtual Status CheckReachable(const std::string& /*path*/) { return Status::Ok(); }
  // Makes the folders that `path` names and that do not exist yet.
  virtual Status CreateFolders(const std::string& path) = 0;

  enum class EntryKind { kFile, kFolder, kOther };
  struct Entry {
    std::string name;
    EntryKind kind = EntryKind::kOther;
  };
  // The entries of `folder` (empty: the working folder), not following a
  // symlink at an entry; none when the folder cannot be read.
  virtual std::vector<Entry> List(const std::string& folder) = 0;
  // Removes `path` when it is a file (never anything else); a missing path
  // is no error. Errors read "remove PATH: REASON".
  virtual Status RemoveFile(const std::string& path) = 0;

  // What resume checks a file by.
  struct Facts {
    uint64_t bytes = 0;
    std::string sha256;  // hex
  };
  // The facts of a sealed file, before or after its commit. Errors read
  // "read PATH: REASON".
  virtual Result<Facts> FactsOf(const TargetFile& sealed) = 0;
  // The facts of the committed file at `path`, as resume checks it: only a
  // file found at that very name (never through a symlink, never a pipe or
  // device, which could block or never end) is read.
  virtual Result<Facts> FactsAt(const std::string& path) = 0;
};

// The store that holds `target`.
TargetStore& StoreFor(const std::string& target);

// Sealed files of several copies that are committed together, once all are
// complete: a split copy's ranges under --atomic. Dropping the set removes
// every file in it.
class SealedSet {
 public:
  explicit SealedSet(TargetStore& store) : store_(store) {}

  // Adds the files of one copy; `order` places them among the others.
  // Safe to call from several threads.
  void Add(int order, std::vector<std::unique_ptr<TargetFile>> files);
  // Commits every file, in order.
  Status CommitAll();

 private:
  TargetStore& store_;
  std::mutex mutex_;
  std::map<int, std::vector<std::unique_ptr<TargetFile>>> files_;  // guarded by mutex_
};

}  // namespace rowhaul::app
