/*
 * Compares S3RequestUrl's result with complete URLs, for a local endpoint in path style and an AWS
 * endpoint with the bucket in the host name. The exact form matters because a request's signature
 * covers its path and query: both sides must arrive at the same encoding.
 */
#include "storage/s3/s3_url.h"

#include <gtest/gtest.h>

namespace rowhaul {
namespace {

TEST(S3UrlTest, KeysAreEncodedOnceAndQueriesCanonical) {
  S3Settings path_style;
  path_style.endpoint = "http://127.0.0.1:9000";
  path_style.addressing = S3Addressing::kPathStyle;
  S3Settings aws;
  aws.endpoint = "https://s3.eu-west-3.amazonaws.com";
  aws.addressing = S3Addressing::kVirtualHost;
  struct Case {
    const char* name;
    // Points at one of the two locals above, which outlive the table.
    const S3Settings* settings;
    std::string bucket;
    std::string key;
    std::vector<S3QueryParameter> query;
    std::string want;
  };
  // Slashes stay as they are in a key but become %2F in a query value. Parameters are sorted by
  // name, and an empty value keeps its equals sign. The dotted bucket falls back to path style
  // although virtual host is set, since a wildcard certificate covers only one label.
  const Case cases[] = {
      {"path style",
       &path_style,
       "lake",
       "a/b.parquet",
       {},
       "http://127.0.0.1:9000/lake/a/b.parquet"},
      {"reserved characters",
       &path_style,
       "lake",
       "a b+c%d?e#f&g=h~i_j-k.l",
       {},
       "http://127.0.0.1:9000/lake/a%20b%2Bc%25d%3Fe%23f%26g%3Dh~i_j-k.l"},
      {"UTF-8 bytes",
       &path_style,
       "lake",
       "März",
       {},
       "http://127.0.0.1:9000/lake/M%C3%A4rz"},
      {"bucket only",
       &path_style,
       "lake",
       "",
       {{"uploads", ""}, {"prefix", "a/b c"}},
       "http://127.0.0.1:9000/lake?prefix=a%2Fb%20c&uploads="},
      {"query sorted",
       &path_style,
       "lake",
       "k",
       {{"uploadId", "x+y"}, {"partNumber", "12"}},
       "http://127.0.0.1:9000/lake/k?partNumber=12&uploadId=x%2By"},
      {"virtual host",
       &aws,
       "lake",
       "a/b",
       {},
       "https://lake.s3.eu-west-3.amazonaws.com/a/b"},
      {"virtual host, bucket only",
       &aws,
       "lake",
       "",
       {{"uploads", ""}},
       "https://lake.s3.eu-west-3.amazonaws.com/?uploads="},
      {"dotted bucket in path style",
       &aws,
       "my.lake",
       "a",
       {},
       "https://s3.eu-west-3.amazonaws.com/my.lake/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(S3RequestUrl(*c.settings, c.bucket, c.key, c.query), c.want);
  }
}

}  // namespace
}  // namespace rowhaul
