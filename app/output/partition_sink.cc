/*
 * Routes each row to a file chosen by its partition values. Open must succeed before the first
 * Write, as it reports a schema error found by the constructor. Write asks FolderOf for the folder
 * path, which is the key into both open_ and folders_, gets a file from FileFor, and passes on the
 * kept fields. FileFor calls Start for a folder without an open file, and Close first when too
 * many are open. open_ and recent_ hold the same folders and must change together; folders_ also
 * remembers those whose files are closed.
 */
#include "app/output/partition_sink.h"

#include <algorithm>

#include "app/output/partition_path.h"
#include "app/output/root_name.h"

namespace rowhaul::app {
namespace {

std::vector<parquet::ColumnSpec> KeptSpecs(const std::vector<parquet::ColumnSpec>& specs,
                                           const std::vector<size_t>& kept) {
  std::vector<parquet::ColumnSpec> chosen;
  for (const size_t column : kept) chosen.push_back(specs[column]);
  return chosen;
}

}  // namespace

std::string JoinedColumns(const PartitionChoice& choice) {
  std::string joined;
  for (const std::string& column : choice.columns)
    joined += (joined.empty() ? "" : ",") + column;
  return joined;
}

// Matches names exactly and returns indexes in the order of `names`, which later sets the nesting
// of the folders. No names give an empty list.
Result<std::vector<size_t>> FindPartitionColumns(
    const std::vector<std::string>& names,
    const std::vector<parquet::ColumnSpec>& columns) {
  std::vector<size_t> found;
  for (const std::string& name : names) {
    const auto column =
        std::find_if(columns.begin(), columns.end(),
                     [&](const parquet::ColumnSpec& c) { return c.name == name; });
    if (column == columns.end()) {
      std::string known;
      for (const parquet::ColumnSpec& c : columns)
        known += (known.empty() ? "" : ", ") + c.name;
      return Status::Error("--partition-by: the result has no column \"" + name +
                           "\" (its columns: " + known + ")");
    }
    const size_t index = static_cast<size_t>(column - columns.begin());
    // Comparing indexes is enough, since a repeated name finds the same first match again.
    if (std::find(found.begin(), found.end(), index) != found.end()) {
      return Status::Error("--partition-by: column \"" + name + "\" is named twice");
    }
    found.push_back(index);
  }
  return found;
}

// specs_ copies the parameter instead of moving it because the body still reads `specs`. A schema
// failure is kept in schema_ for Open to return, as a constructor has no status.
PartitionSink::PartitionSink(std::string folder, std::vector<parquet::ColumnSpec> specs,
                             PartitionSettings settings)
    : folder_(std::move(folder)),
      specs_(specs),
      settings_(std::move(settings)),
      schema_(Status::Error("partitioned copy: no schema")) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  // Read from the member, as `settings` has been moved from by now.
  const std::vector<size_t>& partition = settings_.columns;
  for (size_t i = 0; i < specs.size(); ++i) {
    const bool partitions =
        std::find(partition.begin(), partition.end(), i) != partition.end();
    // Kept indexes stay in row order: of three columns partitioned by the second, kept_ is 0, 2.
    if (!partitions || settings_.keep_columns) kept_.push_back(i);
  }
  if (kept_.empty()) {
    schema_ = Status::Error(
        "partitioned copy: every column is a partition column; "
        "the files would have none (--keep-partition-columns keeps them)");
  } else {
    schema_ = parquet::BuildFileSchema(folder_, KeptSpecs(specs, kept_));
  }
}

PartitionSink::~PartitionSink() = default;

// Close moves a file's bytes into the closed total as it drops the file from open_, so none is
// counted twice.
uint64_t PartitionSink::bytes_written() const {
  uint64_t bytes = bytes_of_closed_files_;
  for (const auto& [folder, open] : open_) bytes += open.file->bytes_written();
  return bytes;
}

uint64_t PartitionSink::bytes_buffered() const {
  uint64_t bytes = 0;
  for (const auto& [folder, open] : open_) bytes += open.file->bytes_buffered();
  return bytes;
}

// The target folder is made even when no row comes, so that a reader finds
// an empty dataset rather than no path.
Status PartitionSink::Open() {
  if (!schema_.ok()) return schema_.status();
  TargetStore& store =
      settings_.file.store != nullptr ? *settings_.file.store : StoreFor(folder_);
  // CreateFolders is given a file's path, as in Start, so a file name is appended; no file is
  // opened here.
  return store.CreateFolders(folder_ + "/" + PartitionFileName(0, 0, 0));
}

Result<std::string> PartitionSink::FolderOf(std::span<const parquet::Field> row) const {
  std::string folder = folder_;
  // Goes by the order of settings_.columns, not row order: partitioning by b, then a gives
  // "b=.../a=...". NULL and an empty string get the same folder and so share its files.
  for (const size_t column : settings_.columns) {
    const parquet::ColumnSpec& spec = specs_[column];
    bool is_null = false;
    Result<std::string> text = TypedValueText(row[column], spec, &is_null);
    if (!text.ok()) {
      return Status::Error("partition column \"" + spec.name +
                           "\": " + text.status().message());
    }
    folder += '/';
    folder += HiveFolderName(spec.name, *text, is_null);
  }
  return folder;
}

Status PartitionSink::Write(std::span<const parquet::Field> row) {
  Result<std::string> folder = FolderOf(row);
  if (!folder.ok()) return folder.status();
  Result<OpenFile*> open = FileFor(*folder);
  if (!open.ok()) return open.status();
  // Refilled for each row to reuse its storage; the fields must follow kept_, the order the file
  // schema was built in.
  kept_fields_.clear();
  for (const size_t column : kept_) kept_fields_.push_back(row[column]);
  return (*open)->file->Write(kept_fields_);
}

// The open file of `folder`, made the most recently used; a folder without
// one gets its next file, after the least recently used file is finished
// when the limit is reached.
Result<PartitionSink::OpenFile*> PartitionSink::FileFor(const std::string& folder) {
  auto found = open_.find(folder);
  if (found != open_.end()) {
    // splice moves the node without invalidating iterators, so the one stored in open_ stays good.
    recent_.splice(recent_.begin(), recent_, found->second.recent);
    return &found->second;
  }
  // Counts the distinct folders of the whole copy, not the open ones, so a return to an earlier
  // folder passes even at the limit. Checked before any file is closed or created.
  if (!folders_.contains(folder) && folders_.size() >= settings_.max_partitions) {
    return Status::Error(
        "partitioned copy: more than " + std::to_string(settings_.max_partitions) +
        " partitions (--max-partitions); stopped before creating " + folder);
  }
  // A setting of 0 counts as 1; otherwise recent_.back() would be called on an empty list.
  if (open_.size() >= std::max<size_t>(settings_.max_open_files, 1)) {
    ROWHAUL_RETURN_IF_ERROR(Close(recent_.back()));
  }
  ROWHAUL_RETURN_IF_ERROR(Start(folder));
  // Map nodes do not move, so the pointer holds until this folder's file is closed, which a later
  // FileFor may do.
  return &open_.at(folder);
}

Status PartitionSink::Start(const std::string& folder) {
  // The first use adds the folder with number 0. The count outlives the file, so a folder reopened
  // after Close gets 1 next and does not reuse the earlier name.
  const uint64_t number = folders_[folder]++;
  const std::string path =
      folder + "/" +
      PartitionFileName(settings_.statement_number, settings_.range_number, number);
  parquet::FileSchema schema = *schema_;
  schema.elements[0].name = DeriveRootName(path);
  PartSplitter::Settings file = settings_.file;
  // Without limits the splitter writes to `path` itself, adding no part number. It then makes no
  // folders either, so CreateFolders has to come before its Open.
  file.limits = {};
  file.remove_leftovers = false;
  auto splitter = std::make_unique<PartSplitter>(path, std::move(schema), file);
  TargetStore& store = file.store != nullptr ? *file.store : StoreFor(path);
  ROWHAUL_RETURN_IF_ERROR(store.CreateFolders(path));
  ROWHAUL_RETURN_IF_ERROR(splitter->Open());
  paths_.push_back(path);
  recent_.push_front(folder);
  open_.emplace(folder, OpenFile{std::move(splitter), recent_.begin()});
  return Status::Ok();
}

// The folder must have an open file. If finishing fails, its entries stay in open_ and recent_.
Status PartitionSink::Close(const std::string& folder) {
  auto found = open_.find(folder);
  PartSplitter& file = *found->second.file;
  ROWHAUL_RETURN_IF_ERROR(file.Finish());
  // Taken after Finish, when the total is final, and before the erase below destroys the splitter.
  bytes_of_closed_files_ += file.bytes_written();
  written_.insert(written_.end(), file.written().begin(), file.written().end());
  // `folder` may refer to this very list element, as it does when called with recent_.back(), so
  // it must not be read from here on.
  recent_.erase(found->second.recent);
  open_.erase(found);
  return Status::Ok();
}

// Oldest first, so that written() keeps the order files were finished in.
Status PartitionSink::Finish() {
  while (!recent_.empty()) ROWHAUL_RETURN_IF_ERROR(Close(recent_.back()));
  return Status::Ok();
}

}  // namespace rowhaul::app
