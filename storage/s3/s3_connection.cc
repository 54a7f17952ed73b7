/*
 * Sends one request at a time over a libcurl handle that is kept between requests, so that its
 * connection can be reused. Send hashes the body, has Prepare reset the handle and set the options
 * for the method, then runs the transfer, while the callbacks feed the body and collect the reply
 * through one Transfer on Send's stack. A reply of any HTTP status counts as success; an error
 * means that no usable reply came. The cancel flag is read before and during the transfer.
 */
#include "storage/s3/s3_connection.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/sha256.h"

namespace rowhaul {
namespace {

// Replies are small XML documents; a larger body is no reply of a store.
constexpr size_t kMaxReplyBytes = 4 << 20;

struct Transfer {
  std::string_view unsent;  // the part of the body not yet handed to curl
  S3Response* response;
  const std::atomic<bool>* cancelled;
  bool reply_too_large = false;
};

// Serves PUT bodies; a POST body goes to curl directly. With a 64 KiB buffer, a 100,000-byte body
// leaves as 65,536 and 34,464 bytes; after that 0 marks its end.
size_t OnRead(char* buffer, size_t size, size_t count, void* data) {
  auto* transfer = static_cast<Transfer*>(data);
  const size_t n = std::min(size * count, transfer->unsent.size());
  std::copy_n(transfer->unsent.data(), n, buffer);
  transfer->unsent.remove_prefix(n);
  return n;
}

size_t OnWrite(char* bytes, size_t size, size_t count, void* data) {
  auto* transfer = static_cast<Transfer*>(data);
  if (transfer->response->body.size() + size * count > kMaxReplyBytes) {
    transfer->reply_too_large = true;
    // Taking fewer bytes than offered makes curl stop with a write error; the flag lets Send name
    // the real cause.
    return 0;
  }
  transfer->response->body.append(bytes, size * count);
  return size * count;
}

size_t OnHeader(char* bytes, size_t size, size_t count, void* data) {
  auto* transfer = static_cast<Transfer*>(data);
  std::string_view line(bytes, size * count);
  const size_t colon = line.find(':');
  if (line.substr(0, 5) == "HTTP/")
    transfer->response->headers.clear();  // after 100 Continue
  if (colon == std::string_view::npos) return size * count;
  std::string name(line.substr(0, colon));
  // Header names ignore case in HTTP, and S3Client looks them up in lowercase.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  transfer->response->headers[name] = std::string(value);
  return size * count;
}

// Any value but 0 makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK.
int OnProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(data)->cancelled->load() ? 1 : 0;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool Add(const std::string& line) {
    // On failure the old list is still intact, so `list` keeps it for the destructor to free.
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) return false;
    list = grown;
    return true;
  }
};

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// For the region eu-west-1 the signing string is "aws:amz:eu-west-1:s3".
S3Connection::S3Connection(const S3Settings& settings)
    : settings_(settings), sigv4_("aws:amz:" + settings.region + ":s3") {
  InitCurlOnce();
  curl_ = curl_easy_init();
}

S3Connection::~S3Connection() {
  if (curl_ != nullptr) curl_easy_cleanup(curl_);
}

Status S3Connection::Prepare(const S3Request& request) {
  // A reset keeps the open connection, the DNS cache and TLS sessions.
  curl_easy_reset(curl_);
  CURLcode code = CURLE_OK;
  // Keeps the first failure and skips the options after it.
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl_, option, value);
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_AWS_SIGV4, sigv4_.c_str());
  set(CURLOPT_USERNAME, settings_.credentials.access_key_id.c_str());
  set(CURLOPT_PASSWORD, settings_.credentials.secret_access_key.c_str());
  set(CURLOPT_CONNECTTIMEOUT, settings_.connect_timeout_seconds);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, settings_.stall_timeout_seconds);
  if (!settings_.ca_bundle.empty()) set(CURLOPT_CAINFO, settings_.ca_bundle.c_str());
  // HEAD needs NOBODY, as a mere change of the method name would leave curl waiting for a body.
  // curl does not copy POSTFIELDS, so the request's body must last until the transfer ends. GET is
  // the default after the reset.
  if (request.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (request.method == "PUT") {
    set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method == "POST") {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, request.body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (code != CURLE_OK) return Status::Error(curl_easy_strerror(code));
  return Status::Ok();
}

Result<S3Response> S3Connection::Send(const S3Request& request) {
  const std::string what =
      request.method + " " + request.url.substr(0, request.url.find('?'));
  if (curl_ == nullptr) return Status::Error(what + ": cannot start libcurl");
  // S3 wants this hash in a header, and a PUT body reaches curl only after the headers are signed,
  // so it is computed beforehand.
  Sha256 hash;
  hash.Update(request.body);
  const std::string payload_sha256 = hash.HexDigest();
  // This must precede the callback options below, which its reset would clear.
  if (Status prepared = Prepare(request); !prepared.ok()) {
    return Status::Error(what + ": " + prepared.message());
  }
  HeaderList headers;
  bool listed = headers.Add("x-amz-content-sha256: " + payload_sha256);
  if (!settings_.credentials.session_token.empty()) {
    listed = listed &&
             headers.Add("x-amz-security-token: " + settings_.credentials.session_token);
  }
  for (const std::string& line : request.headers) listed = listed && headers.Add(line);
  if (!listed) return Status::Error(what + ": out of memory");

  S3Response response;
  // Starts at the first byte on every call, so a retry sends the whole body again.
  Transfer transfer{request.body, &response, &cancelled_};
  char error_text[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl_, CURLOPT_READFUNCTION, OnRead);
  curl_easy_setopt(curl_, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, &transfer);
  if (cancelled_.load()) return Status::Error(what + ": cancelled");
  const CURLcode code = curl_easy_perform(curl_);
  // The handle outlives `error_text`, so it must not keep the pointer.
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
  // The specific causes come first, because both also leave `code` other than CURLE_OK.
  if (code == CURLE_ABORTED_BY_CALLBACK) return Status::Error(what + ": cancelled");
  if (transfer.reply_too_large) return Status::Error(what + ": the reply is too large");
  if (code != CURLE_OK) {
    return Status::Error(what + ": " +
                         (error_text[0] != '\0' ? error_text : curl_easy_strerror(code)));
  }
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response.status);
  long connects = 0;
  curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &connects);
  // Adds 0 when the transfer reused an open connection.
  connections_opened_ += connects;
  return response;
}

}  // namespace rowhaul
