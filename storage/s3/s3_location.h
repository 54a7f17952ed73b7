// Where an object lives: the bucket and key of an s3://BUCKET/KEY text.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace rowhaul {

struct S3Location {
  std::string bucket;
  std::string key;

  // The location as the user writes it: s3://BUCKET/KEY.
  std::string ToString() const { return "s3://" + bucket + "/" + key; }
};

// True when `text` starts with "s3://": a target that is an object, not a path.
bool IsS3Url(std::string_view text);

// Parses s3://BUCKET/KEY. The bucket follows the naming rules stores share
// (3 to 63 lowercase letters, digits, dots and hyphens, not like an IP
// address); the key is valid UTF-8 of at most 1,024 bytes, without control
// characters, and its "/"-separated segments are neither empty, "." nor "..",
// so that two spellings never name two objects a path reader would take for
// one. Errors say what is wrong with the text.
Result<S3Location> ParseS3Location(std::string_view text);

}  // namespace rowhaul
