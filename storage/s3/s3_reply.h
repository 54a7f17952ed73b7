// Reading an object store's XML replies: errors, new uploads, completions
// and lists of uploads in progress.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace rowhaul {

// The Code and Message of an <Error> reply. Nothing else of it is kept: an
// error reply may echo the string the store signed, the request's headers
// and the access key.
struct S3StoreError {
  std::string code;
  std::string message;
};

// The error a reply body carries, or nullopt when it is no <Error> document.
std::optional<S3StoreError> ParseErrorReply(std::string_view body);

// "CODE: MESSAGE" for a message line, the message quoted when it holds
// anything a terminal would act on and cut at 300 bytes.
std::string DescribeStoreError(const S3StoreError& error);

// The UploadId of an InitiateMultipartUploadResult.
Result<std::string> ParseUploadId(std::string_view body);

// A CompleteMultipartUpload reply: a store may answer 200 and still fail
// (the status line goes out before the parts are joined), so the body must
// be a CompleteMultipartUploadResult. Returns its ETag.
Result<std::string> ParseCompleteReply(std::string_view body);

struct S3Upload {
  std::string key;
  std::string upload_id;
};

// One page of a ListMultipartUploadsResult.
struct S3UploadPage {
  std::vector<S3Upload> uploads;
  bool truncated = false;
  std::string next_key_marker;
  std::string next_upload_id_marker;
};

Result<S3UploadPage> ParseUploadList(std::string_view body);

// One page of a ListBucketResult (ListObjectsV2): the keys, and with a
// delimiter the common prefixes that stand for the "folders" below.
struct S3ObjectPage {
  std::vector<std::string> keys;
  std::vector<std::string> prefixes;
  bool truncated = false;
  std::string next_continuation_token;
};

Result<S3ObjectPage> ParseObjectList(std::string_view body);

}  // namespace rowhaul
