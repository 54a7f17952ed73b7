#include "app/output/s3_objects.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "base/sha256.h"
#include "storage/s3/multipart_writer.h"
#include "storage/s3/s3_client.h"
#include "storage/s3/s3_location.h"
#include "storage/s3/s3_settings.h"

namespace rowhaul::app {
namespace {

std::atomic<size_t> part_size{16 * kMiB};

// The environment is read once; every file of the run uses the same store.
Result<S3Settings> Settings() {
  static std::once_flag once;
  static std::optional<Result<S3Settings>> settings;
  std::call_once(once, [] { settings.emplace(S3SettingsFromEnvironment()); });
  return *settings;
}

// Bytes counted and hashed on their way into the upload, so that a sealed
// object's facts are known before its commit makes it appear.
class UploadOutput : public parquet::OutputFile {
 public:
  UploadOutput(std::string path, std::unique_ptr<MultipartWriter> writer)
      : path_(std::move(path)), writer_(std::move(writer)) {}

  Status Append(std::string_view data) override {
    const Status appended = writer_->Append(data);
    if (!appended.ok())
      return Status::Error("write " + path_ + ": " + appended.message());
    hash_.Update(data);
    bytes_ += data.size();
    return Status::Ok();
  }

  uint64_t bytes() const { return bytes_; }
  // Once every byte is in: the digest spends the hash.
  std::string sha256() const {
    if (digest_.empty()) digest_ = hash_.HexDigest();
    return digest_;
  }
  MultipartWriter& writer() { return *writer_; }

 private:
  const std::string path_;
  std::unique_ptr<MultipartWriter> writer_;
  mutable Sha256 hash_;
  mutable std::string digest_;
  uint64_t bytes_ = 0;
};

// An atomic file's upload is completed at its commit, with the others of
// its set; once sealed it has sent all its bytes and holds none, so a set
// of many waits without their memory. A plain one is completed at its seal,
// as a local file written at its name is in place once written.
class S3ObjectFile : public TargetFile {
 public:
  S3ObjectFile(std::string path, std::unique_ptr<MultipartWriter> writer, bool atomic)
      : path_(path), output_(std::move(path), std::move(writer)), atomic_(atomic) {}

  parquet::OutputFile& output() override { return output_; }
  uint64_t bytes_written() const override { return output_.bytes(); }
  Status Seal() override {
    if (!atomic_) return Complete();
    const Status drained = output_.writer().Drain();
    if (!drained.ok()) return Status::Error("write " + path_ + ": " + drained.message());
    return Status::Ok();
  }
  Status Replace(const TemporaryFilesLock&) override { return Complete(); }
  std::string SealedPath() const override { return path_; }
  std::string ReplacedIn() const override { return ""; }

  // Sends what is left and completes the upload: the object appears.
  Status Complete() {
    if (completed_) return Status::Ok();
    Result<S3ObjectFacts> facts = output_.writer().Finish();
    if (!facts.ok())
      return Status::Error("write " + path_ + ": " + facts.status().message());
    completed_ = true;
    return Status::Ok();
  }

  std::string sha256() const { return output_.sha256(); }

 private:
  const std::string path_;
  UploadOutput output_;
  const bool atomic_;
  bool completed_ = false;
};

struct Reach {
  S3Settings settings;
  S3Location location;
};

Result<Reach> ReachOf(const std::string& path) {
  Result<S3Location> location = ParseS3Location(path);
  if (!location.ok()) return location.status();
  Result<S3Settings> settings = Settings();
  if (!settings.ok()) return settings.status();
  return Reach{std::move(settings).value(), std::move(location).value()};
}

// Uploads that a run killed before it could abort them left under this
// very key; a key that merely starts the same is another object's.
Status AbortLeftUploads(S3Client& client, const S3Location& location) {
  Result<std::vector<S3Upload>> uploads =
      client.ListMultipartUploads(location.bucket, location.key);
  if (!uploads.ok()) return uploads.status();
  for (const S3Upload& upload : *uploads) {
    if (upload.key != location.key) continue;
    ROWHAUL_RETURN_IF_ERROR(client.AbortMultipartUpload(location, upload.upload_id));
  }
  return Status::Ok();
}

// The bucket and key prefix of a folder: s3://BUCKET/ or s3://BUCKET/P/.
Result<S3Location> ParseFolder(const std::string& folder) {
  if (!folder.ends_with("/")) return Status::Error("not a folder: " + folder);
  // A key that stands for any file in it, checked as a key would be.
  Result<S3Location> location = ParseS3Location(folder + "x");
  if (!location.ok()) return location.status();
  location->key.pop_back();
  return location;
}

Result<TargetStore::Facts> FactsOfHead(const std::string& path,
                                       const S3ObjectHead& head) {
  if (!head.exists) return Status::Error("read " + path + ": no such object");
  const auto sha256 = head.metadata.find("sha256");
  const auto size = head.metadata.find("size");
  if (sha256 == head.metadata.end() || size == head.metadata.end() ||
      size->second != std::to_string(head.size)) {
    return Status::Error("read " + path + ": the object records no facts of its own");
  }
  return TargetStore::Facts{head.size, sha256->second};
}

class S3ObjectStore : public TargetStore {
 public:
  Result<std::unique_ptr<TargetFile>> Create(const std::string& path,
                                             const CreateOptions& options) override {
    Result<Reach> reach = ReachOf(path);
    if (!reach.ok())
      return Status::Error("open " + path + ": " + reach.status().message());
    S3Client client(reach->settings);
    const Status aborted = AbortLeftUploads(client, reach->location);
    if (!aborted.ok()) return Status::Error("open " + path + ": " + aborted.message());
    Result<std::unique_ptr<MultipartWriter>> writer = MultipartWriter::Open(
        reach->settings, reach->location, {.part_size = part_size.load()});
    if (!writer.ok())
      return Status::Error("open " + path + ": " + writer.status().message());
    return std::unique_ptr<TargetFile>(
        std::make_unique<S3ObjectFile>(path, std::move(writer).value(), options.atomic));
  }

  // The uploads complete one after another, each in one short request; an
  // object cannot appear with others as one step, so a failure leaves those
  // before it in place.
  Status Commit(std::span<const std::unique_ptr<TargetFile>> sealed) override {
    for (const std::unique_ptr<TargetFile>& file : sealed) {
      ROWHAUL_RETURN_IF_ERROR(static_cast<S3ObjectFile&>(*file).Complete());
    }
    return Status::Ok();
  }

  Status CheckReplaceable(const std::string& path) override {
    return CheckReachable(path);
  }

  Status CheckReachable(const std::string& path) override {
    Result<Reach> reach = ReachOf(path);
    return reach.ok() ? Status::Ok() : reach.status();
  }

  // Keys hold no folders.
  Status CreateFolders(const std::string&) override { return Status::Ok(); }

  // `folder` is s3://BUCKET/ and a key prefix ending in "/": the objects
  // directly below it are its files, the prefixes to the next "/" its
  // folders. A folder that cannot be listed lists nothing.
  std::vector<Entry> List(const std::string& folder) override {
    std::vector<Entry> entries;
    Result<S3Location> location = ParseFolder(folder);
    Result<S3Settings> settings = Settings();
    if (!location.ok() || !settings.ok()) return entries;
    Result<S3Client::Listing> listing =
        S3Client(*settings).ListObjects(location->bucket, location->key, "/");
    if (!listing.ok()) return entries;
    const size_t skip = location->key.size();
    for (const std::string& key : listing->keys) {
      entries.push_back({key.substr(skip), EntryKind::kFile});
    }
    for (const std::string& prefix : listing->prefixes) {
      entries.push_back(
          {prefix.substr(skip, prefix.size() - skip - 1), EntryKind::kFolder});
    }
    return entries;
  }

  Status RemoveFile(const std::string& path) override {
    Result<Reach> reach = ReachOf(path);
    if (!reach.ok())
      return Status::Error("remove " + path + ": " + reach.status().message());
    const Status removed = S3Client(reach->settings).DeleteObject(reach->location);
    if (!removed.ok()) return Status::Error("remove " + path + ": " + removed.message());
    return Status::Ok();
  }

  Result<Facts> FactsOf(const TargetFile& sealed) override {
    const auto& file = static_cast<const S3ObjectFile&>(sealed);
    return Facts{file.bytes_written(), file.sha256()};
  }

  // From the metadata the upload recorded: no byte is read back.
  Result<Facts> FactsAt(const std::string& path) override {
    Result<Reach> reach = ReachOf(path);
    if (!reach.ok())
      return Status::Error("read " + path + ": " + reach.status().message());
    Result<S3ObjectHead> head = S3Client(reach->settings).HeadObject(reach->location);
    if (!head.ok()) return Status::Error("read " + path + ": " + head.status().message());
    return FactsOfHead(path, *head);
  }
};

}  // namespace

void SetS3PartSize(size_t size) { part_size.store(size); }

TargetStore& S3Objects() {
  static S3ObjectStore* store = new S3ObjectStore();
  return *store;
}

}  // namespace rowhaul::app
