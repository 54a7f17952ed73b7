// The object store operations the exports need, each one signed request
// (or a few, retried) over one reused connection. One client per thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "storage/s3/s3_connection.h"
#include "storage/s3/s3_location.h"
#include "storage/s3/s3_reply.h"
#include "storage/s3/s3_settings.h"

namespace rowhaul {

// User metadata, stored as x-amz-meta-NAME headers; names in lowercase.
using S3Metadata = std::map<std::string, std::string>;

struct S3ObjectHead {
  bool exists = false;
  uint64_t size = 0;
  std::string etag;
  S3Metadata metadata;
};

struct S3CompletedPart {
  int number = 0;
  std::string etag;
};

// Every error reads "s3: METHOD URL: WHAT", where WHAT is the store's error
// code and message, or why no reply came. Transient failures (no reply, a
// reset, 5xx, SlowDown) are tried again a few times with growing pauses,
// except for CreateMultipartUpload, which would leave a second upload.
class S3Client {
 public:
  explicit S3Client(S3Settings settings);

  Status PutObject(const S3Location& location, std::string_view body,
                   const S3Metadata& metadata, std::string_view content_type);
  // A missing object is no error: `exists` is false.
  Result<S3ObjectHead> HeadObject(const S3Location& location);
  Status DeleteObject(const S3Location& location);
  // Replaces the object's metadata by copying it onto itself in the store
  // (no bytes travel); objects of at most 5 GiB.
  Status ReplaceMetadata(const S3Location& location, const S3Metadata& metadata,
                         std::string_view content_type);

  Result<std::string> CreateMultipartUpload(const S3Location& location,
                                            const S3Metadata& metadata,
                                            std::string_view content_type);
  // Returns the part's ETag.
  Result<std::string> UploadPart(const S3Location& location, const std::string& upload_id,
                                 int part_number, std::string_view bytes);
  // `parts` in ascending order of number. Returns the object's ETag.
  Result<std::string> CompleteMultipartUpload(const S3Location& location,
                                              const std::string& upload_id,
                                              const std::vector<S3CompletedPart>& parts);
  Status AbortMultipartUpload(const S3Location& location, const std::string& upload_id);
  // The keys under `prefix` in `bucket`, and the prefixes that end at the
  // next `delimiter` after it (none without one).
  struct Listing {
    std::vector<std::string> keys;
    std::vector<std::string> prefixes;
  };
  Result<Listing> ListObjects(const std::string& bucket, const std::string& prefix,
                              const std::string& delimiter);
  // Every upload in progress in `bucket` whose key starts with `prefix`.
  Result<std::vector<S3Upload>> ListMultipartUploads(const std::string& bucket,
                                                     const std::string& prefix);

  // Makes a running request fail at once (from another thread).
  void Cancel() { connection_.Cancel(); }

  long connections_opened() const { return connection_.connections_opened(); }

 private:
  // Sends the request, retrying transient failures when `retry`, and
  // returns the last reply of any status.
  Result<S3Response> Exchange(const S3Request& request, bool retry);
  // The same, with a reply that is not 2xx turned into the store's error.
  Result<S3Response> Execute(const S3Request& request, bool retry = true);

  const S3Settings settings_;
  S3Connection connection_;
};

}  // namespace rowhaul
