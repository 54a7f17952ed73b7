#include "storage/s3/multipart_writer.h"

#include <algorithm>

#include "base/thread_entry.h"

namespace rowhaul {
namespace {

constexpr int kMaxPartsInFlight = 64;
constexpr size_t kFirstBuffer = 64 << 10;

S3Metadata FactsMetadata(const S3ObjectFacts& facts) {
  return {{"sha256", facts.sha256}, {"size", std::to_string(facts.size)}};
}

}  // namespace

size_t PartSizeFor(size_t part_size, int number) {
  const int doublings = (number - 1) / kPartsPerSize;
  size_t size = part_size;
  for (int i = 0; i < doublings && size < kMaxPartSize; ++i) size *= 2;
  return std::min(size, kMaxPartSize);
}

Result<std::unique_ptr<MultipartWriter>> MultipartWriter::Open(const S3Settings& settings,
                                                               S3Location location,
                                                               MultipartOptions options) {
  if (options.min_part_size == 0 || options.part_size < options.min_part_size) {
    return Status::Error("the part size is " + std::to_string(options.min_part_size) +
                         " bytes at least");
  }
  if (options.part_size > kMaxPartSize)
    return Status::Error("the part size is 5 GiB at most");
  if (options.parts_in_flight < 1 || options.parts_in_flight > kMaxPartsInFlight) {
    return Status::Error("parts in flight: from 1 to 64");
  }
  return std::unique_ptr<MultipartWriter>(
      new MultipartWriter(settings, std::move(location), std::move(options)));
}

MultipartWriter::MultipartWriter(const S3Settings& settings, S3Location location,
                                 MultipartOptions options)
    : settings_(settings),
      location_(std::move(location)),
      options_(std::move(options)),
      control_(settings) {}

MultipartWriter::~MultipartWriter() {
  if (!done_) (void)Abort();
  StopWorkers();
}

void MultipartWriter::Note(size_t held_bytes) {
  held_bytes_ = held_bytes;
  peak_bytes_ = std::max(peak_bytes_, held_bytes_);
}

size_t MultipartWriter::peak_buffered_bytes() const {
  std::lock_guard lock(mutex_);
  return peak_bytes_;
}

Status MultipartWriter::Append(std::string_view bytes) {
  if (done_ || drained_)
    return Status::Error("s3: " + location_.ToString() + ": the upload has ended");
  while (!bytes.empty()) {
    {
      std::lock_guard lock(mutex_);
      if (!error_.ok()) return error_;
    }
    const size_t want = PartSizeFor(options_.part_size, next_part_);
    const size_t n = std::min(bytes.size(), want - filling_.size());
    if (filling_.capacity() < filling_.size() + n) Grow(filling_.size() + n, want);
    filling_.append(bytes.data(), n);
    hash_.Update(bytes.substr(0, n));
    size_ += n;
    bytes.remove_prefix(n);
    if (filling_.size() == want) ROWHAUL_RETURN_IF_ERROR(CutPart());
  }
  return Status::Ok();
}

// Grows the part being filled to the part size halved some times over, so a
// small object holds little memory. Each step doubles the last, which is what
// the string's own growth would pick: a part never holds more than its size.
void MultipartWriter::Grow(size_t needed, size_t part_size) {
  size_t target = part_size;
  while (target / 2 >= needed && target / 2 >= kFirstBuffer) target /= 2;
  filling_.reserve(target);
  std::lock_guard lock(mutex_);
  Note(held_bytes_ - filling_held_ + filling_.capacity());
  filling_held_ = filling_.capacity();
}

// Hands the filled part to the uploaders, starting the upload with the
// first part, and waits while the most parts are already in flight.
Status MultipartWriter::CutPart() {
  if (next_part_ > kMaxParts) {
    return Status::Error("s3: " + location_.ToString() +
                         ": the object would pass 10000 parts");
  }
  if (upload_id_.empty()) {
    Result<std::string> upload_id =
        control_.CreateMultipartUpload(location_, {}, options_.content_type);
    if (!upload_id.ok()) return upload_id.status();
    upload_id_ = std::move(*upload_id);
    for (int i = 0; i < options_.parts_in_flight; ++i)
      workers_.emplace_back([this] { CatchAtThreadEntry([this] { UploadLoop(); }); });
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock,
                [this] { return in_flight_ < options_.parts_in_flight || !error_.ok(); });
  if (!error_.ok()) return error_;
  queue_.push_back(Part{next_part_++, std::move(filling_), filling_held_});
  filling_ = std::string();
  filling_held_ = 0;
  ++in_flight_;
  changed_.notify_all();
  return Status::Ok();
}

void MultipartWriter::UploadLoop() {
  S3Client client(settings_);
  std::unique_lock lock(mutex_);
  worker_clients_.push_back(&client);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) break;
    Part part = std::move(queue_.front());
    queue_.pop_front();
    Result<std::string> etag = Status::Error("skipped after an earlier error");
    if (error_.ok()) {
      lock.unlock();
      etag = client.UploadPart(location_, upload_id_, part.number, part.bytes);
      lock.lock();
    }
    if (etag.ok()) {
      completed_.push_back({part.number, std::move(*etag)});
    } else if (error_.ok()) {
      error_ = etag.status();
    }
    --in_flight_;
    Note(held_bytes_ - part.held);
    changed_.notify_all();
  }
  worker_clients_.erase(
      std::find(worker_clients_.begin(), worker_clients_.end(), &client));
}

Status MultipartWriter::WaitForUploads() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return in_flight_ == 0; });
  return error_;
}

void MultipartWriter::StopWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

Result<S3ObjectFacts> MultipartWriter::Finish() {
  if (done_)
    return Status::Error("s3: " + location_.ToString() + ": the upload has ended");
  S3ObjectFacts facts;
  facts.size = size_;
  if (upload_id_.empty()) {
    facts.sha256 = hash_.HexDigest();
    done_ = true;
    ROWHAUL_RETURN_IF_ERROR(control_.PutObject(location_, filling_, FactsMetadata(facts),
                                               options_.content_type));
    facts.metadata_recorded = true;
    filling_ = std::string();
    return facts;
  }
  Status status = filling_.empty() ? Status::Ok() : CutPart();
  if (status.ok()) status = WaitForUploads();
  if (status.ok()) {
    StopWorkers();
    status = CompleteUpload(&facts);
  }
  if (!status.ok()) {
    (void)Abort();
    return status;
  }
  done_ = true;
  return facts;
}

Status MultipartWriter::Drain() {
  if (done_ || drained_)
    return Status::Error("s3: " + location_.ToString() + ": the upload has ended");
  Status status = filling_.empty() && !upload_id_.empty() ? Status::Ok() : CutPart();
  if (status.ok()) status = WaitForUploads();
  if (!status.ok()) {
    (void)Abort();
    return status;
  }
  StopWorkers();
  drained_ = true;
  return Status::Ok();
}

// Completes the upload with its parts in order, then records the size and
// checksum as the object's metadata. Those are known only now, after the
// upload was created, so the store copies the object onto itself with them
// (no bytes travel). A failure there removes the object: none is left
// without them.
Status MultipartWriter::CompleteUpload(S3ObjectFacts* facts) {
  std::vector<S3CompletedPart> parts;
  {
    std::lock_guard lock(mutex_);
    parts = completed_;
  }
  std::sort(parts.begin(), parts.end(),
            [](const S3CompletedPart& a, const S3CompletedPart& b) {
              return a.number < b.number;
            });
  if (static_cast<int>(parts.size()) != next_part_ - 1) {
    return Status::Error("s3: " + location_.ToString() + ": a part is missing");
  }
  ROWHAUL_RETURN_IF_ERROR(
      control_.CompleteMultipartUpload(location_, upload_id_, parts).status());
  upload_id_.clear();  // completed: nothing left to abort
  facts->sha256 = hash_.HexDigest();
  facts->metadata_recorded = facts->size <= kMaxPartSize;
  if (!facts->metadata_recorded) return Status::Ok();
  Status recorded =
      control_.ReplaceMetadata(location_, FactsMetadata(*facts), options_.content_type);
  if (!recorded.ok()) (void)control_.DeleteObject(location_);
  return recorded;
}

Status MultipartWriter::Abort() {
  if (done_) return Status::Ok();
  done_ = true;
  {
    std::lock_guard lock(mutex_);
    for (S3Client* client : worker_clients_) client->Cancel();
    while (!queue_.empty()) {
      Note(held_bytes_ - queue_.front().held);
      queue_.pop_front();
      --in_flight_;
    }
  }
  StopWorkers();
  filling_ = std::string();
  if (upload_id_.empty()) return Status::Ok();
  Status status = control_.AbortMultipartUpload(location_, upload_id_);
  upload_id_.clear();
  return status;
}

}  // namespace rowhaul
