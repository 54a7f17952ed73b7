#include "app/copy/manifest_keeper.h"

#include <algorithm>
#include <utility>

namespace rowhaul::app {
namespace {

std::string ColumnText(const ManifestColumn& column) {
  return column.name + " " + column.physical_type +
         (column.logical_type.empty() ? "" : " " + column.logical_type);
}

// Says where two column lists first part.
std::string ColumnsDifference(const std::vector<ManifestColumn>& listed,
                              const std::vector<ManifestColumn>& range) {
  for (size_t index = 0; index < std::max(listed.size(), range.size()); ++index) {
    if (index < listed.size() && index < range.size() && listed[index] == range[index])
      continue;
    const std::string number = "column " + std::to_string(index + 1);
    if (index >= listed.size())
      return number + " (" + ColumnText(range[index]) + ") is new";
    if (index >= range.size())
      return number + " (" + ColumnText(listed[index]) + ") is missing";
    return number + " is " + ColumnText(range[index]) + ", not " +
           ColumnText(listed[index]);
  }
  return "";
}

}  // namespace

ManifestKeeper::ManifestKeeper(std::string path, Manifest manifest,
                               std::chrono::milliseconds interval, Clock now)
    : path_(std::move(path)),
      interval_(interval),
      now_(std::move(now)),
      manifest_(std::move(manifest)) {}

Status ManifestKeeper::Start() {
  std::lock_guard lock(mutex_);
  return WriteLocked();
}

Status ManifestKeeper::Add(ManifestRange done, std::vector<ManifestColumn> columns) {
  std::lock_guard lock(mutex_);
  if (path_.empty()) return Status::Ok();
  if (manifest_.columns.empty() && manifest_.ranges.empty()) {
    manifest_.columns = std::move(columns);
  } else if (columns != manifest_.columns) {
    return Status::Error(
        "the part's columns differ from those of the parts the manifest lists: " +
        ColumnsDifference(manifest_.columns, columns));
  }
  auto place = std::lower_bound(
      manifest_.ranges.begin(), manifest_.ranges.end(), done.range.index,
      [](const ManifestRange& kept, int index) { return kept.range.index < index; });
  manifest_.ranges.insert(place, std::move(done));
  unwritten_ = true;
  if (now_() - last_write_ < interval_) return Status::Ok();
  return WriteLocked();
}

Status ManifestKeeper::Flush() {
  std::lock_guard lock(mutex_);
  return unwritten_ ? WriteLocked() : Status::Ok();
}

Status ManifestKeeper::Finish() {
  std::lock_guard lock(mutex_);
  manifest_.ended = ManifestTimeNow();
  return WriteLocked();
}

int ManifestKeeper::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

Status ManifestKeeper::WriteLocked() {
  if (path_.empty()) return Status::Ok();
  ROWHAUL_RETURN_IF_ERROR(WriteManifest(path_, manifest_));
  unwritten_ = false;
  last_write_ = now_();
  ++writes_;
  return Status::Ok();
}

}  // namespace rowhaul::app
