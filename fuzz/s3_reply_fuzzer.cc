// An object store's XML replies. Whatever the store sends, the readers
// return a value or an error, and the error text a store puts in a message
// line holds no control character a terminal would act on.
#include <string>

#include "fuzz/fuzz_check.h"
#include "storage/s3/s3_reply.h"

namespace {

bool Printable(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = rowhaul::fuzz::AsText(data, size);
  if (const auto error = rowhaul::ParseErrorReply(body)) {
    FUZZ_CHECK(Printable(rowhaul::DescribeStoreError(*error)));
  }
  const auto list = rowhaul::ParseUploadList(body);
  if (list.ok()) {
    for (const rowhaul::S3Upload& upload : list.value().uploads) {
      FUZZ_CHECK(!upload.key.empty() && !upload.upload_id.empty());
    }
    FUZZ_CHECK(!list.value().truncated || !list.value().next_key_marker.empty());
  } else {
    FUZZ_CHECK(Printable(list.status().message()));
  }
  const auto upload_id = rowhaul::ParseUploadId(body);
  FUZZ_CHECK(!upload_id.ok() || !upload_id.value().empty());
  const auto etag = rowhaul::ParseCompleteReply(body);
  FUZZ_CHECK(etag.ok() || Printable(etag.status().message()));
  return 0;
}
