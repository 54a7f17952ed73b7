// One HTTP connection to an object store: a libcurl handle that keeps its
// connection open between requests and signs each with Signature V4
// (libcurl's own, CURLOPT_AWS_SIGV4). Not shared between threads; Cancel is
// the one call another thread may make.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "storage/s3/s3_settings.h"

typedef void CURL;

namespace rowhaul {

struct S3Request {
  std::string method;                // GET, HEAD, PUT, POST or DELETE
  std::string url;                   // from S3RequestUrl: the query already canonical
  std::vector<std::string> headers;  // "Name: value" lines
  std::string_view body;
};

struct S3Response {
  long status = 0;
  std::map<std::string, std::string> headers;  // names in lowercase
  std::string body;
};

class S3Connection {
 public:
  explicit S3Connection(const S3Settings& settings);
  ~S3Connection();
  S3Connection(const S3Connection&) = delete;
  S3Connection& operator=(const S3Connection&) = delete;

  // Sends the request with the body's SHA-256 in x-amz-content-sha256, so
  // the store checks the bytes it receives. A reply of any status is a
  // response; an error means no reply came (refused, reset, timed out,
  // cancelled). Errors read "METHOD URL: REASON".
  Result<S3Response> Send(const S3Request& request);

  // Makes the running and every later Send fail at once.
  void Cancel() { cancelled_.store(true); }

  // How many times a new connection was opened: 1 while the store keeps
  // the first one open.
  long connections_opened() const { return connections_opened_; }

 private:
  Status Prepare(const S3Request& request);

  const S3Settings settings_;
  const std::string sigv4_;  // "aws:amz:REGION:s3"
  CURL* curl_;
  std::atomic<bool> cancelled_{false};
  long connections_opened_ = 0;
};

}  // namespace rowhaul
