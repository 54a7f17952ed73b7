/*
 * Maps a target path to its store by prefix, and gathers batches of sealed files under a mutex
 * until one commit hands them all to a single store.
 */
#include "app/output/target_store.h"

#include <string_view>

#include "app/output/local_files.h"
#include "app/output/s3_objects.h"

namespace rowhaul::app {
namespace {

struct Registration {
  std::string_view prefix;  // of the targets the store holds
  TargetStore& (*store)();
};

// The longest matching prefix wins; every path without another's prefix
// is a local file.
constexpr Registration kStores[] = {
    {"", &LocalFiles},
    {"s3://", &S3Objects},
};

}  // namespace

TargetStore& StoreFor(const std::string& target) {
  const Registration* chosen = &kStores[0];
  for (const Registration& registration : kStores) {
    if (target.starts_with(registration.prefix) &&
        registration.prefix.size() > chosen->prefix.size()) {
      chosen = &registration;
    }
  }
  return chosen->store();
}

void SealedSet::Add(int order, std::vector<std::unique_ptr<TargetFile>> files) {
  std::lock_guard lock(mutex_);
  // A repeated order appends to the files already kept under it.
  std::vector<std::unique_ptr<TargetFile>>& kept = files_[order];
  for (std::unique_ptr<TargetFile>& file : files) kept.push_back(std::move(file));
}

Status SealedSet::CommitAll() {
  std::lock_guard lock(mutex_);
  std::vector<std::unique_ptr<TargetFile>> all;
  for (auto& [order, files] : files_) {
    for (std::unique_ptr<TargetFile>& file : files) all.push_back(std::move(file));
  }
  // Emptied whatever the commit returns: `all` owns the files and destroys them on return, so a
  // failed commit cannot be retried from here.
  files_.clear();
  return store_.Commit(all);
}

}  // namespace rowhaul::app
