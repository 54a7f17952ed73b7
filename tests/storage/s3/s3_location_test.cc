#include "storage/s3/s3_location.h"

#include <gtest/gtest.h>

namespace rowhaul {
namespace {

TEST(S3LocationTest, ParsesBucketAndKey) {
  struct Case {
    const char* name;
    std::string text;
    std::string bucket;
    std::string key;
  };
  // The last two cases sit exactly on the limits, 63 characters for a bucket and 1024 bytes for a
  // key. The refusal table below holds 64 and 1025, so an off-by-one in either check fails one of
  // the two tests.
  const Case cases[] = {
      {"plain", "s3://lake/orders.parquet", "lake", "orders.parquet"},
      {"folders", "s3://my-lake.eu/orders/2024/part-1.parquet", "my-lake.eu",
       "orders/2024/part-1.parquet"},
      {"markers kept", "s3://lake/orders/{part}.parquet", "lake",
       "orders/{part}.parquet"},
      {"UTF-8 and spaces", "s3://lake/Bestellungen März/a b.parquet", "lake",
       "Bestellungen März/a b.parquet"},
      {"dots inside a segment", "s3://lake/a..b/.hidden", "lake", "a..b/.hidden"},
      {"longest bucket", "s3://" + std::string(63, 'b') + "/k", std::string(63, 'b'),
       "k"},
      {"longest key", "s3://lake/" + std::string(1024, 'k'), "lake",
       std::string(1024, 'k')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<S3Location> location = ParseS3Location(c.text);
    // ASSERT rather than EXPECT: the lines below read through the result, which holds no location
    // after an error.
    ASSERT_TRUE(location.ok()) << location.status().message();
    EXPECT_EQ(location->bucket, c.bucket);
    EXPECT_EQ(location->key, c.key);
    // The round trip proves that parsing neither encodes nor normalises: spaces, UTF-8 and {part}
    // come back byte for byte.
    EXPECT_EQ(location->ToString(), c.text);
  }
}

TEST(S3LocationTest, RefusalsSayWhatIsWrong) {
  struct Case {
    const char* name;
    std::string text;
    std::string why;
  };
  const Case cases[] = {
      {"not s3", "/tmp/x.parquet", "does not start with s3://"},
      {"other scheme", "S3://lake/k", "does not start with s3://"},
      {"empty bucket", "s3:///k", "the bucket name is empty"},
      {"nothing", "s3://", "the bucket name is empty"},
      {"no key", "s3://lake", "the object key is missing"},
      {"empty key", "s3://lake/", "the object key is empty"},
      {"short bucket", "s3://ab/k", "3 to 63 characters"},
      {"long bucket", "s3://" + std::string(64, 'b') + "/k", "3 to 63 characters"},
      {"upper case", "s3://Lake/k", "lowercase letters, digits"},
      {"underscore", "s3://my_lake/k", "lowercase letters, digits"},
      {"hyphen at the start", "s3://-lake/k", "starts and ends with a letter or digit"},
      {"dot at the end", "s3://lake./k", "starts and ends with a letter or digit"},
      {"two dots", "s3://la..ke/k", "empty or hyphen-edged"},
      {"dot hyphen", "s3://la.-ke/k", "empty or hyphen-edged"},
      {"IP address", "s3://192.168.5.4/k", "not an IP address"},
      {"user information", "s3://key:secret@lake/k", "lowercase letters, digits"},
      {"NUL in the key", std::string("s3://lake/a\0b", 13), "NUL byte"},
      {"NUL in the bucket", std::string("s3://la\0ke/k", 12),
       "lowercase letters, digits"},
      {"newline", "s3://lake/a\nb", "control character"},
      {"DEL",
       "s3://lake/a\x7f"
       "b",
       "control character"},
      {"invalid UTF-8", "s3://lake/a\xff", "not valid UTF-8"},
      {"dot-dot segment", "s3://lake/a/../b", "\"..\" segment"},
      {"dot-dot alone", "s3://lake/..", "\"..\" segment"},
      {"dot segment", "s3://lake/./b", "\"..\" segment"},
      {"double slash", "s3://lake/a//b", "empty path segment"},
      {"leading slash", "s3://lake//b", "empty path segment"},
      {"trailing slash", "s3://lake/a/", "empty path segment"},
      {"key too long", "s3://lake/" + std::string(1025, 'k'), "at most 1024 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<S3Location> location = ParseS3Location(c.text);
    ASSERT_FALSE(location.ok());
    EXPECT_NE(location.status().message().find(c.why), std::string::npos)
        << location.status().message();
    // The text is quoted: a control character or NUL never reaches the terminal raw.
    EXPECT_EQ(location.status().message().find('\n'), std::string::npos);
    // The search is for a char, not a string literal: "\0" as a C string is empty and would be
    // found in every message.
    EXPECT_EQ(location.status().message().find('\0'), std::string::npos);
  }
}

TEST(S3LocationTest, RecognisesObjectTargets) {
  EXPECT_TRUE(IsS3Url("s3://lake/k"));
  EXPECT_FALSE(IsS3Url("s3:/lake/k"));
  EXPECT_FALSE(IsS3Url("out/s3://x"));
}

}  // namespace
}  // namespace rowhaul
