/*
 * Feeds literal XML to the parsers of the store's replies and checks what they extract or refuse.
 * The tests go from error bodies and their printable description, through completing a multipart
 * upload, upload ids and the two kinds of listing, down to ParseXml itself. Replies that parse as
 * XML but lack what the caller needs next, such as the marker of a following page, must come back
 * as errors rather than as half-filled results.
 */
#include "storage/s3/s3_reply.h"

#include <gtest/gtest.h>

#include "storage/s3/s3_xml.h"

namespace rowhaul {
namespace {

// Returns an empty string when `times` is zero or less. The nesting test uses it to open 40
// elements without closing any.
std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Ends in a newline, so a body appended to it starts on the second line. An XML declaration is
// only valid at the very start of a document, so it has to come first in each body that uses it.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST(S3ReplyTest, ErrorRepliesKeepOnlyCodeAndMessage) {
  const std::string body =
      std::string(kDeclaration) +
      "<Error><Code>SignatureDoesNotMatch</Code><Message>The request "
      "signature we calculated does not match</Message>"
      "<AWSAccessKeyId>AKIDEXAMPLE</AWSAccessKeyId>"
      "<StringToSign>AWS4-HMAC-SHA256 secret-derived</StringToSign></Error>";
  std::optional<S3StoreError> error = ParseErrorReply(body);
  ASSERT_TRUE(error.has_value());
  const std::string text = DescribeStoreError(*error);
  // Compares the whole text instead of searching it, so the key id and string to sign that the
  // body also carries would fail the test if they were added to the description.
  EXPECT_EQ(text,
            "SignatureDoesNotMatch: The request signature we calculated does not match");
  // Another root element, text that is no XML and an empty body all give nullopt, so a caller can
  // try any body without checking first that it is an error.
  EXPECT_EQ(ParseErrorReply("<InitiateMultipartUploadResult/>"), std::nullopt);
  EXPECT_EQ(ParseErrorReply("not xml"), std::nullopt);
  EXPECT_EQ(ParseErrorReply(""), std::nullopt);
}

TEST(S3ReplyTest, StoreTextIsQuotedWhenATerminalWouldActOnIt) {
  // The escape byte makes the message come out quoted, with the byte spelled as \x1b, while the
  // harmless code before it stays unquoted.
  EXPECT_EQ(DescribeStoreError({"NoSuchBucket", "a\x1b[2Jb"}),
            "NoSuchBucket: \"a\\x1b[2Jb\"");
  // With neither code nor message the result is a pair of quotes, without the colon that otherwise
  // joins the two.
  EXPECT_EQ(DescribeStoreError({"", ""}), "\"\"");
  // A message of 1000 characters is cut so that 300 remain after the prefix: 14 for "AccessDenied:
  // " plus 300 makes 314.
  EXPECT_EQ(DescribeStoreError({"AccessDenied", std::string(1000, 'm')}).size(),
            std::string("AccessDenied: ").size() + 300);
}

// S3 may send status 200 before it has finished joining the parts, so the body alone tells whether
// the object exists. "Unreadable" stands for XML that does not parse, "unexpected" for a
// well-formed document of another kind.
TEST(S3ReplyTest, CompletionsThatFailAfterTheirStatusLine) {
  struct Case {
    const char* name;
    std::string body;
    std::string etag;  // empty: an error containing `why`
    std::string why;
  };
  const Case cases[] = {
      {"completed",
       "<CompleteMultipartUploadResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
       "<Bucket>b</Bucket><Key>k</Key><ETag>\"3858f62230ac3c915f300c664312c11f-9\"</ETag>"
       "</CompleteMultipartUploadResult>",
       "\"3858f62230ac3c915f300c664312c11f-9\"", ""},
      {"200 with an error body",
       std::string(kDeclaration) +
           "\n\n<Error><Code>InternalError</Code><Message>We encountered an internal "
           "error. Please try again.</Message></Error>",
       "", "InternalError: We encountered an internal error"},
      {"cut short", "<CompleteMultipartUploadResult><Bucket>b", "", "unreadable reply"},
      {"empty", "", "", "unreadable reply"},
      {"another document", "<ListBucketResult/>", "", "unexpected reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> etag = ParseCompleteReply(c.body);
    // The expected ETag doubles as the switch between success and failure. A successful one is
    // never empty here, since its surrounding quote marks are part of the value.
    if (c.etag.empty()) {
      ASSERT_FALSE(etag.ok());
      EXPECT_NE(etag.status().message().find(c.why), std::string::npos)
          << etag.status().message();
    } else {
      ASSERT_TRUE(etag.ok()) << etag.status().message();
      EXPECT_EQ(*etag, c.etag);
    }
  }
}

TEST(S3ReplyTest, UploadIdsAndListsOfUploads) {
  Result<std::string> id = ParseUploadId(
      "<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key>"
      "<UploadId>VXBsb2FkIElE</UploadId></InitiateMultipartUploadResult>");
  ASSERT_TRUE(id.ok()) << id.status().message();
  EXPECT_EQ(*id, "VXBsb2FkIElE");
  // A well-formed reply without an UploadId is an error: no part could be sent without the id.
  EXPECT_FALSE(ParseUploadId("<InitiateMultipartUploadResult/>").ok());

  Result<S3UploadPage> page = ParseUploadList(
      "<ListMultipartUploadsResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
      "<Bucket>b</Bucket><IsTruncated>true</IsTruncated><NextKeyMarker>o/2</"
      "NextKeyMarker>"
      "<NextUploadIdMarker>u2</NextUploadIdMarker>"
      "<Upload><Key>o/1 &amp; more</Key><UploadId>u1</UploadId></Upload>"
      "<Upload><Key>o/2</Key><UploadId>u2</UploadId></Upload></"
      "ListMultipartUploadsResult>");
  ASSERT_TRUE(page.ok()) << page.status().message();
  ASSERT_EQ(page->uploads.size(), 2u);
  // The entity is decoded, so the key can be compared with real object names and used in later
  // requests.
  EXPECT_EQ(page->uploads[0].key, "o/1 & more");
  EXPECT_EQ(page->uploads[1].upload_id, "u2");
  EXPECT_TRUE(page->truncated);
  EXPECT_EQ(page->next_key_marker, "o/2");
  // Truncated but without markers: there is nothing to ask the next page with, so the list is
  // refused instead of passing for complete.
  EXPECT_FALSE(
      ParseUploadList("<ListMultipartUploadsResult><IsTruncated>true</IsTruncated>"
                      "</ListMultipartUploadsResult>")
          .ok());
}

TEST(S3ReplyTest, ObjectListsReadKeysPrefixesAndTheNextPage) {
  Result<S3ObjectPage> page = ParseObjectList(
      "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
      "<Name>b</Name><Prefix>o/</Prefix><IsTruncated>true</IsTruncated>"
      "<NextContinuationToken>t2</NextContinuationToken>"
      "<Contents><Key>o/a &amp; b.parquet</Key><Size>3</Size></Contents>"
      "<Contents><Key>o/c.parquet</Key></Contents>"
      "<CommonPrefixes><Prefix>o/d/</Prefix></CommonPrefixes></ListBucketResult>");
  ASSERT_TRUE(page.ok()) << page.status().message();
  EXPECT_EQ(page->keys, (std::vector<std::string>{"o/a & b.parquet", "o/c.parquet"}));
  // Only the Prefix inside CommonPrefixes counts. The o/ directly under the root repeats the
  // request's own prefix and must not show up here.
  EXPECT_EQ(page->prefixes, std::vector<std::string>{"o/d/"});
  EXPECT_TRUE(page->truncated);
  EXPECT_EQ(page->next_continuation_token, "t2");

  const struct {
    const char* name;
    const char* document;
    const char* why;
  } refused[] = {
      {"truncated without a token",
       "<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>",
       "names no NextContinuationToken"},
      {"object without a key", "<ListBucketResult><Contents/></ListBucketResult>",
       "has no Key"},
      {"empty prefix", "<ListBucketResult><CommonPrefixes/></ListBucketResult>",
       "is empty"},
      {"another document", "<ListMultipartUploadsResult/>", "ListBucketResult"},
  };
  // Each document is well-formed XML, so what is refused is its content. The last `why` names the
  // root element that was expected, not the one that was found.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    Result<S3ObjectPage> bad = ParseObjectList(c.document);
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.status().message().find(c.why), std::string::npos)
        << bad.status().message();
  }
}

TEST(S3ReplyTest, XmlWithEntitiesOrDeepNestingIsRefused) {
  struct Case {
    const char* name;
    std::string document;
    std::string why;
  };
  // The first document would expand &b; to six times ten characters, but it is refused for its
  // DOCTYPE before that matters. The 40 open elements are also unclosed, yet the depth has to be
  // the error reported.
  const Case cases[] = {
      {"entity expansion",
       "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
       "<Error><Code>&b;</Code></Error>",
       "document type declaration"},
      {"external entity", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>",
       "document type declaration"},
      {"deep nesting", Repeated("<a>", 40), "nested too deeply"},
      {"two roots", "<a/><b/>", "junk after document element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<XmlElement> root = ParseXml(c.document);
    ASSERT_FALSE(root.ok());
    EXPECT_NE(root.status().message().find(c.why), std::string::npos)
        << root.status().message();
  }
}

}  // namespace
}  // namespace rowhaul
