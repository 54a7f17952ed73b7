// Object locations (s3://BUCKET/KEY). An accepted location is written back
// as the same text, parses again to the same bucket and key, and holds no
// byte that could end a header line or a path segment early.
#include <string>

#include "fuzz/fuzz_check.h"
#include "storage/s3/s3_location.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = rowhaul::fuzz::AsText(data, size);
  const auto first = rowhaul::ParseS3Location(text);
  if (!first.ok()) {
    FUZZ_CHECK(first.status().message().find('\n') == std::string::npos);
    return 0;
  }
  const rowhaul::S3Location& a = first.value();
  FUZZ_CHECK(a.ToString() == text);
  const auto second = rowhaul::ParseS3Location(a.ToString());
  FUZZ_CHECK(second.ok());
  FUZZ_CHECK(second.value().bucket == a.bucket && second.value().key == a.key);
  for (char c : a.key) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
  FUZZ_CHECK(a.key.find("//") == std::string::npos && a.key.front() != '/' &&
             a.key.back() != '/');
  return 0;
}
