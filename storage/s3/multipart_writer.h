// Streams bytes into one object: parts are cut as bytes arrive and uploaded
// in the background while more keep coming; the object appears only when
// Finish completes. Memory: at most `parts_in_flight` parts being uploaded
// plus the one being filled, (parts_in_flight + 1) x part size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/sha256.h"
#include "base/status.h"
#include "storage/s3/s3_client.h"

namespace rowhaul {

inline constexpr size_t kMiB = size_t{1} << 20;
// What the S3 API allows: parts of 5 MiB at least (the last excepted), of
// 5 GiB at most, and 10,000 of them.
inline constexpr size_t kMinPartSize = 5 * kMiB;
inline constexpr size_t kMaxPartSize = size_t{5} << 30;
inline constexpr int kMaxParts = 10000;
// The part size doubles after every this many parts, so that 10,000 parts
// reach past the largest object (5 TiB) from any starting size.
inline constexpr int kPartsPerSize = 1000;

struct MultipartOptions {
  size_t part_size = 16 * kMiB;
  // The store's smallest part; only a test store that allows less lowers it.
  size_t min_part_size = kMinPartSize;
  int parts_in_flight = 4;
  std::string content_type = "application/octet-stream";
};

// What was written, as the object's metadata records it (x-amz-meta-size,
// x-amz-meta-sha256). Objects over 5 GiB go without: the copy that sets
// metadata after a multipart upload is limited to that size.
struct S3ObjectFacts {
  uint64_t size = 0;
  std::string sha256;
  bool metadata_recorded = false;
};

// The size of part `number` (from 1) for a starting size of `part_size`.
size_t PartSizeFor(size_t part_size, int number);

class MultipartWriter {
 public:
  // Checks the options; no request is made before the first part is full.
  static Result<std::unique_ptr<MultipartWriter>> Open(const S3Settings& settings,
                                                       S3Location location,
                                                       MultipartOptions options);
  // Aborts unless Finish succeeded.
  ~MultipartWriter();
  MultipartWriter(const MultipartWriter&) = delete;
  MultipartWriter& operator=(const MultipartWriter&) = delete;

  // Adds bytes; waits while `parts_in_flight` parts are being uploaded.
  // Returns the first upload error; the writer is then spent (Abort it).
  Status Append(std::string_view bytes);
  // Uploads the rest and completes the object (one PUT if it never filled a
  // part); on any error the upload is aborted and no object appears.
  Result<S3ObjectFacts> Finish();
  // Uploads every byte appended so far, as a multipart upload even when
  // they fill no part, and ends the uploaders, but leaves the upload open:
  // the writer then holds no bytes and no thread while Finish waits, as for
  // a file of a set that completes together. Nothing may be appended after.
  // On an error the upload is aborted.
  Status Drain();
  // Stops the uploads and removes the upload with its parts.
  Status Abort();

  // The most bytes the writer held at once, for checking the memory bound.
  size_t peak_buffered_bytes() const;
  // The parts handed to the uploaders; 0 for an object sent in one PUT.
  int parts_cut() const { return next_part_ - 1; }

 private:
  MultipartWriter(const S3Settings& settings, S3Location location,
                  MultipartOptions options);

  struct Part {
    int number;
    std::string bytes;
    size_t held;  // the bytes this part counts in held_bytes_
  };

  void Grow(size_t needed, size_t part_size);
  Status CutPart();
  void UploadLoop();
  Status WaitForUploads();
  Status CompleteUpload(S3ObjectFacts* facts);
  void StopWorkers();
  void Note(size_t held_bytes);

  const S3Settings settings_;
  const S3Location location_;
  const MultipartOptions options_;
  S3Client control_;  // create, complete, abort and single PUTs
  Sha256 hash_;
  uint64_t size_ = 0;
  std::string filling_;      // the part being filled
  size_t filling_held_ = 0;  // what it counts in held_bytes_
  int next_part_ = 1;
  std::string upload_id_;
  bool done_ = false;     // finished or aborted
  bool drained_ = false;  // every byte uploaded

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Part> queue_;                  // guarded by mutex_
  int in_flight_ = 0;                       // queued or uploading; guarded by mutex_
  size_t held_bytes_ = 0;                   // guarded by mutex_
  size_t peak_bytes_ = 0;                   // guarded by mutex_
  Status error_;                            // the first upload error; guarded by mutex_
  bool stopping_ = false;                   // guarded by mutex_
  std::vector<S3CompletedPart> completed_;  // guarded by mutex_
  std::vector<S3Client*> worker_clients_;   // guarded by mutex_
  std::vector<std::thread> workers_;
};

}  // namespace rowhaul
