/*
 * Turns each object store operation into an HTTP request and the reply into a result or an error.
 * An operation builds an S3Request, whose body is only a view of bytes that must outlive the call,
 * and passes it to Execute; that calls Exchange to send and retry it, and makes an error of a
 * reply outside 2xx. HeadObject calls Exchange itself, because a 404 is an answer there. The list
 * operations repeat their request until the store reports the last page, and return the whole list
 * or an error.
 */
#include "storage/s3/s3_client.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "storage/s3/s3_url.h"

namespace rowhaul {
namespace {

// Counts the first try too. The pause grows fourfold in Exchange, so the waits are 100, 400 and
// 1600 ms, about 2.1 seconds in all.
constexpr int kAttempts = 4;
constexpr std::chrono::milliseconds kFirstPause{100};
// Ends the list loops if a store keeps reporting another page. At S3's limit of 1,000 entries a
// page, that is 10 million entries; a longer list gives an error, not a shortened result.
constexpr int kMaxListPages = 10000;

// Refusing control characters keeps CR and LF out, so a value cannot end its line and begin
// another header. Space to tilde passes; tab, DEL and non-ASCII bytes do not. Empty text passes.
bool IsHeaderText(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
      return false;
  }
  return true;
}

// The x-amz-meta- and Content-Type lines; names and values must be printable
// ASCII, which is all a header carries unchanged.
Result<std::vector<std::string>> MetadataHeaders(const S3Metadata& metadata,
                                                 std::string_view content_type) {
  std::vector<std::string> lines;
  if (!content_type.empty())
    lines.push_back("Content-Type: " + std::string(content_type));
  for (const auto& [name, value] : metadata) {
    // A colon or a space would end the name early, so names may hold neither, while values may
    // hold both. One bad pair fails the whole set.
    if (name.empty() || name.find_first_of(": ") != std::string::npos ||
        !IsHeaderText(name) || !IsHeaderText(value)) {
      return Status::Error("object metadata " + name +
                           ": names and values are printable ASCII");
    }
    lines.push_back("x-amz-meta-" + name + ": " + value);
  }
  if (!IsHeaderText(content_type))
    return Status::Error("content type: printable ASCII only");
  return lines;
}

// Leaving out the query keeps upload IDs and continuation tokens out of error messages.
std::string Describe(const S3Request& request) {
  return "s3: " + request.method + " " + request.url.substr(0, request.url.find('?'));
}

// The store's error for a reply that is not 2xx.
Status ReplyError(const S3Request& request, const S3Response& response) {
  const std::string status = "HTTP " + std::to_string(response.status);
  if (std::optional<S3StoreError> error = ParseErrorReply(response.body)) {
    return Status::Error(Describe(request) + ": " + DescribeStoreError(*error) + " (" +
                         status + ")");
  }
  return Status::Error(Describe(request) + ": " + status + " without an error text");
}

// S3 sends SlowDown with a 503, which the status settles, but RequestTimeout with a 400, so below
// 500 the body decides. A 2xx reply whose body holds one of these codes counts as transient too.
bool IsTransient(const S3Response& response) {
  if (response.status >= 500) return true;
  const std::optional<S3StoreError> error = ParseErrorReply(response.body);
  return error && (error->code == "SlowDown" || error->code == "RequestTimeout");
}

// XML text content: the characters that would end it escaped.
std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

// The header declares settings_ before connection_, so settings_ is filled when the connection is
// built from it; the parameter has been moved from by then.
S3Client::S3Client(S3Settings settings)
    : settings_(std::move(settings)), connection_(settings_) {}

Result<S3Response> S3Client::Exchange(const S3Request& request, bool retry) {
  std::chrono::milliseconds pause = kFirstPause;
  for (int attempt = 1;; ++attempt) {
    Result<S3Response> response = connection_.Send(request);
    // Without `retry` the first attempt is already the last. With it, a fourth 503 in a row is
    // returned as a response, and the caller makes the error of it.
    const bool last = !retry || attempt == kAttempts;
    if (!response.ok()) {
      // S3Connection::Send ends its message this way when the request was cancelled. The two texts
      // must stay alike, or a cancelled request would be tried again, as every other failure
      // without a reply is.
      const bool cancelled = response.status().message().ends_with(": cancelled");
      if (last || cancelled) return Status::Error("s3: " + response.status().message());
    } else if (last || !IsTransient(*response)) {
      return response;
    }
    std::this_thread::sleep_for(pause);
    pause *= 4;
  }
}

Result<S3Response> S3Client::Execute(const S3Request& request, bool retry) {
  Result<S3Response> response = Exchange(request, retry);
  // A 3xx ends up here as well, because libcurl follows no redirect unless told to.
  if (response.ok() && (response->status < 200 || response->status >= 300)) {
    return ReplyError(request, *response);
  }
  return response;
}

Status S3Client::PutObject(const S3Location& location, std::string_view body,
                           const S3Metadata& metadata, std::string_view content_type) {
  Result<std::vector<std::string>> headers = MetadataHeaders(metadata, content_type);
  if (!headers.ok()) return headers.status();
  const S3Request request{"PUT", S3RequestUrl(settings_, location.bucket, location.key),
                          std::move(*headers), body};
  return Execute(request).status();
}

Result<S3ObjectHead> S3Client::HeadObject(const S3Location& location) {
  const S3Request request{
      "HEAD", S3RequestUrl(settings_, location.bucket, location.key), {}, {}};
  Result<S3Response> response = Exchange(request, /*retry=*/true);
  if (!response.ok()) return response.status();
  S3ObjectHead head;
  if (response->status == 404) return head;
  // A reply to HEAD has no body, so the store's error code never arrives and the status is all
  // there is to report.
  if (response->status < 200 || response->status >= 300) {
    return Status::Error(
        Describe(request) + ": HTTP " + std::to_string(response->status) +
        (response->status == 403 ? " (access denied or wrong keys)" : ""));
  }
  head.exists = true;
  // A missing header gives an empty string here. The number must use up the whole text: "1024"
  // passes, while "10x", "-1" and a value beyond 64 bits are errors.
  const std::string& length = response->headers["content-length"];
  const auto [end, error] =
      std::from_chars(length.data(), length.data() + length.size(), head.size);
  if (length.empty() || error != std::errc() || end != length.data() + length.size()) {
    return Status::Error(Describe(request) + ": the reply has no valid Content-Length");
  }
  head.etag = response->headers["etag"];
  for (const auto& [name, value] : response->headers) {
    // The prefix is 11 characters long, so x-amz-meta-sha256 becomes sha256. The connection has
    // already put header names in lowercase.
    if (name.starts_with("x-amz-meta-")) head.metadata[name.substr(11)] = value;
  }
  return head;
}

Status S3Client::DeleteObject(const S3Location& location) {
  const S3Request request{
      "DELETE", S3RequestUrl(settings_, location.bucket, location.key), {}, {}};
  // S3 answers 204 for a key that does not exist too, so deleting a missing object succeeds.
  return Execute(request).status();
}

Status S3Client::ReplaceMetadata(const S3Location& location, const S3Metadata& metadata,
                                 std::string_view content_type) {
  Result<std::vector<std::string>> headers = MetadataHeaders(metadata, content_type);
  if (!headers.ok()) return headers.status();
  headers->push_back("x-amz-copy-source: /" + location.bucket + "/" +
                     UriEncode(location.key, true));
  // By default S3 carries the old metadata over to a copy and ignores the new. REPLACE merges
  // nothing: a name absent from `metadata` is gone afterwards, so callers must pass the full set.
  headers->push_back("x-amz-metadata-directive: REPLACE");
  const S3Request request{"PUT",
                          S3RequestUrl(settings_, location.bucket, location.key),
                          std::move(*headers),
                          {}};
  Result<S3Response> response = Execute(request);
  if (!response.ok()) return response.status();
  // A copy, like a completion, may fail after its 200 status line.
  if (std::optional<S3StoreError> error = ParseErrorReply(response->body)) {
    return Status::Error(Describe(request) + ": " + DescribeStoreError(*error));
  }
  return Status::Ok();
}

Result<std::string> S3Client::CreateMultipartUpload(const S3Location& location,
                                                    const S3Metadata& metadata,
                                                    std::string_view content_type) {
  Result<std::vector<std::string>> headers = MetadataHeaders(metadata, content_type);
  if (!headers.ok()) return headers.status();
  const S3Request request{
      "POST",
      S3RequestUrl(settings_, location.bucket, location.key, {{"uploads", ""}}),
      std::move(*headers),
      {}};
  // If the reply is lost, the store may have opened the upload all the same, and its ID is known
  // only from that reply.
  Result<S3Response> response = Execute(request, /*retry=*/false);
  if (!response.ok()) return response.status();
  Result<std::string> upload_id = ParseUploadId(response->body);
  if (!upload_id.ok())
    return Status::Error(Describe(request) + ": " + upload_id.status().message());
  return upload_id;
}

Result<std::string> S3Client::UploadPart(const S3Location& location,
                                         const std::string& upload_id, int part_number,
                                         std::string_view bytes) {
  const S3Request request{"PUT",
                          S3RequestUrl(settings_, location.bucket, location.key,
                                       {{"partNumber", std::to_string(part_number)},
                                        {"uploadId", upload_id}}),
                          {},
                          bytes};
  // This can be retried because a part sent again under the same number replaces the earlier one.
  Result<S3Response> response = Execute(request);
  if (!response.ok()) return response.status();
  std::string etag = response->headers["etag"];
  // CompleteMultipartUpload has to name each part's ETag, so a part without one fails now, not
  // after the rest are uploaded.
  if (etag.empty()) return Status::Error(Describe(request) + ": the reply names no ETag");
  return etag;
}

Result<std::string> S3Client::CompleteMultipartUpload(
    const S3Location& location, const std::string& upload_id,
    const std::vector<S3CompletedPart>& parts) {
  std::string body = "<CompleteMultipartUpload>";
  for (const S3CompletedPart& part : parts) {
    body += "<Part><PartNumber>" + std::to_string(part.number) + "</PartNumber><ETag>" +
            XmlEscaped(part.etag) + "</ETag></Part>";
  }
  body += "</CompleteMultipartUpload>";
  const S3Request request{
      "POST",
      S3RequestUrl(settings_, location.bucket, location.key, {{"uploadId", upload_id}}),
      {"Content-Type: application/xml"},
      body};
  Result<S3Response> response = Execute(request);
  if (!response.ok()) return response.status();
  Result<std::string> etag = ParseCompleteReply(response->body);
  if (!etag.ok())
    return Status::Error(Describe(request) + ": " + etag.status().message());
  return etag;
}

Status S3Client::AbortMultipartUpload(const S3Location& location,
                                      const std::string& upload_id) {
  const S3Request request{
      "DELETE",
      S3RequestUrl(settings_, location.bucket, location.key, {{"uploadId", upload_id}}),
      {},
      {}};
  // A 404 for an upload that is already gone is an error here, unlike in HeadObject.
  return Execute(request).status();
}

Result<S3Client::Listing> S3Client::ListObjects(const std::string& bucket,
                                                const std::string& prefix,
                                                const std::string& delimiter) {
  Listing listing;
  std::vector<S3QueryParameter> query = {{"list-type", "2"}, {"prefix", prefix}};
  if (!delimiter.empty()) query.push_back({"delimiter", delimiter});
  // The first two or three parameters are the same for every page. What follows them is the
  // previous page's token, which the resize below drops so that a request carries only one.
  const size_t fixed = query.size();
  for (int page_count = 0; page_count < kMaxListPages; ++page_count) {
    const S3Request request{"GET", S3RequestUrl(settings_, bucket, "", query), {}, {}};
    Result<S3Response> response = Execute(request);
    if (!response.ok()) return response.status();
    Result<S3ObjectPage> page = ParseObjectList(response->body);
    if (!page.ok())
      return Status::Error(Describe(request) + ": " + page.status().message());
    for (std::string& key : page->keys) listing.keys.push_back(std::move(key));
    for (std::string& found : page->prefixes)
      listing.prefixes.push_back(std::move(found));
    if (!page->truncated) return listing;
    query.resize(fixed);
    query.push_back({"continuation-token", page->next_continuation_token});
  }
  return Status::Error("s3: the list of objects in " + bucket + " does not end");
}

Result<std::vector<S3Upload>> S3Client::ListMultipartUploads(const std::string& bucket,
                                                             const std::string& prefix) {
  std::vector<S3Upload> uploads;
  std::vector<S3QueryParameter> query = {{"uploads", ""}, {"prefix", prefix}};
  for (int page_count = 0; page_count < kMaxListPages; ++page_count) {
    const S3Request request{"GET", S3RequestUrl(settings_, bucket, "", query), {}, {}};
    Result<S3Response> response = Execute(request);
    if (!response.ok()) return response.status();
    Result<S3UploadPage> page = ParseUploadList(response->body);
    if (!page.ok())
      return Status::Error(Describe(request) + ": " + page.status().message());
    for (S3Upload& upload : page->uploads) uploads.push_back(std::move(upload));
    if (!page->truncated) return uploads;
    // Several uploads can be open for one key, so the key marker alone could skip some; the pair
    // resumes after the last upload seen.
    query = {{"uploads", ""},
             {"prefix", prefix},
             {"key-marker", page->next_key_marker},
             {"upload-id-marker", page->next_upload_id_marker}};
  }
  return Status::Error("s3: the list of uploads in " + bucket + " does not end");
}

}  // namespace rowhaul
