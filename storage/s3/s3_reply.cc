/*
 * Turns the XML bodies of store replies into plain structs and strings, on top of ParseXml. The
 * parsers for new uploads, completions and lists share one gate, ExpectRoot, which settles whether
 * the body is the expected document before they read a field. ParseErrorReply works the other way
 * round: it looks for an error document and answers nullopt for anything else, unreadable XML
 * included.
 */
#include "storage/s3/s3_reply.h"

#include "base/quote.h"
#include "storage/s3/s3_xml.h"

namespace rowhaul {
namespace {

constexpr size_t kMaxMessageBytes = 300;

// The root element of `body`, refused unless it is named `root_name`; an
// <Error> document becomes its message.
Result<XmlElement> ExpectRoot(std::string_view body, std::string_view root_name) {
  Result<XmlElement> root = ParseXml(body);
  if (!root.ok()) return Status::Error("unreadable reply: " + root.status().message());
  // Tested before the expected name, so a store's own failure is reported in its words and not as
  // an unexpected root. Names are compared as written: a prefixed "x:Error" does not match.
  if (root->name == "Error") {
    return Status::Error(
        DescribeStoreError({root->ChildText("Code"), root->ChildText("Message")}));
  }
  if (root->name != root_name) {
    return Status::Error("unexpected reply " + Quote(root->name) + " where " +
                         std::string(root_name) + " belongs");
  }
  return root;
}

// Quoted when quoting would change anything: a control character, a quote,
// a backslash, invalid UTF-8 or an invisible code point.
bool NeedsQuoting(std::string_view text) { return Quote(text).size() != text.size() + 2; }

}  // namespace

std::optional<S3StoreError> ParseErrorReply(std::string_view body) {
  Result<XmlElement> root = ParseXml(body);
  if (!root.ok() || root->name != "Error") return std::nullopt;
  return S3StoreError{root->ChildText("Code"), root->ChildText("Message")};
}

std::string DescribeStoreError(const S3StoreError& error) {
  // Cut before quoting, so escapes can take the result past 300 bytes. A cut through a multi-byte
  // character leaves invalid UTF-8, which then gets the message quoted.
  std::string message = error.message.substr(0, kMaxMessageBytes);
  if (NeedsQuoting(message)) message = Quote(message);
  std::string code = error.code.substr(0, 64);
  // An empty code is quoted too, so that the line does not start with a bare colon.
  if (code.empty() || NeedsQuoting(code)) code = Quote(code);
  return message.empty() ? code : code + ": " + message;
}

Result<std::string> ParseUploadId(std::string_view body) {
  Result<XmlElement> root = ExpectRoot(body, "InitiateMultipartUploadResult");
  if (!root.ok()) return root.status();
  std::string upload_id = root->ChildText("UploadId");
  // A missing element and an empty one both read as "", so this one test covers both.
  if (upload_id.empty()) return Status::Error("the reply names no UploadId");
  return upload_id;
}

Result<std::string> ParseCompleteReply(std::string_view body) {
  Result<XmlElement> root = ExpectRoot(body, "CompleteMultipartUploadResult");
  if (!root.ok()) return root.status();
  // The ETag is not required: a reply without one still succeeds, with an empty string.
  return root->ChildText("ETag");
}

Result<S3UploadPage> ParseUploadList(std::string_view body) {
  Result<XmlElement> root = ExpectRoot(body, "ListMultipartUploadsResult");
  if (!root.ok()) return root.status();
  S3UploadPage page;
  for (const XmlElement& child : root->children) {
    if (child.name != "Upload") continue;
    S3Upload upload{child.ChildText("Key"), child.ChildText("UploadId")};
    if (upload.key.empty() || upload.upload_id.empty()) {
      return Status::Error("an Upload in the list has no Key or UploadId");
    }
    page.uploads.push_back(std::move(upload));
  }
  page.truncated = root->ChildText("IsTruncated") == "true";
  page.next_key_marker = root->ChildText("NextKeyMarker");
  page.next_upload_id_marker = root->ChildText("NextUploadIdMarker");
  // Asking for the next page without a marker would list from the start again, so a caller's loop
  // might never end. The upload id marker may be empty.
  if (page.truncated && page.next_key_marker.empty()) {
    return Status::Error("a truncated list of uploads names no NextKeyMarker");
  }
  return page;
}

Result<S3ObjectPage> ParseObjectList(std::string_view body) {
  Result<XmlElement> root = ExpectRoot(body, "ListBucketResult");
  if (!root.ok()) return root.status();
  S3ObjectPage page;
  for (const XmlElement& child : root->children) {
    // Keys and prefixes go to separate lists, each in the order of the reply. Other children are
    // skipped, and a page with neither is valid.
    if (child.name == "Contents") {
      std::string key = child.ChildText("Key");
      if (key.empty()) return Status::Error("an object in the list has no Key");
      page.keys.push_back(std::move(key));
    } else if (child.name == "CommonPrefixes") {
      std::string prefix = child.ChildText("Prefix");
      if (prefix.empty()) return Status::Error("a common prefix in the list is empty");
      page.prefixes.push_back(std::move(prefix));
    }
  }
  page.truncated = root->ChildText("IsTruncated") == "true";
  page.next_continuation_token = root->ChildText("NextContinuationToken");
  if (page.truncated && page.next_continuation_token.empty()) {
    return Status::Error("a truncated list of objects names no NextContinuationToken");
  }
  return page;
}

}  // namespace rowhaul
