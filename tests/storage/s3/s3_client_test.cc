// Signed round trips against the private store, each read back by the AWS
// CLI as an independent client.
#include "storage/s3/s3_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "base/sha256.h"
#include "tests/storage/s3/s3_store.h"
#include "tests/support/temp_dir.h"

namespace rowhaul {
namespace {

using testing::kTestBucket;
using testing::StoreSettings;
using testing::UniqueKey;

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.HexDigest();
}

TEST(S3ClientTest, PutHeadAndDeleteAnObject) {
  S3Client client(StoreSettings());
  const std::string prefix = UniqueKey("small");
  const S3Location location{kTestBucket, prefix + "/a b+c%d.parquet"};
  const std::string body = "PAR1 bytes\n\0with a NUL" + std::string(1000, 'x');
  ASSERT_TRUE(client
                  .PutObject(location, body,
                             {{"sha256", Sha256Hex(body)}, {"size", "1023"}},
                             "application/vnd.apache.parquet")
                  .ok());
  EXPECT_EQ(testing::CliReadObjects(prefix),
            (std::map<std::string, std::string>{{"a b+c%d.parquet", body}}));

  Result<S3ObjectHead> head = client.HeadObject(location);
  ASSERT_TRUE(head.ok()) << head.status().message();
  EXPECT_TRUE(head->exists);
  EXPECT_EQ(head->size, body.size());
  EXPECT_EQ(head->metadata["sha256"], Sha256Hex(body));
  EXPECT_EQ(head->metadata["size"], "1023");

  ASSERT_TRUE(client.DeleteObject(location).ok());
  head = client.HeadObject(location);
  ASSERT_TRUE(head.ok()) << head.status().message();
  EXPECT_FALSE(head->exists);
  EXPECT_EQ(testing::CliObjectKeys(prefix), "");

  // Requests in a row share one connection.
  S3Client reused(StoreSettings());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(reused.HeadObject(location).ok());
  EXPECT_EQ(reused.connections_opened(), 1);
}

TEST(S3ClientTest, MultipartUploadJoinsItsPartsInOrder) {
  S3Client client(StoreSettings());
  const std::string prefix = UniqueKey("multipart");
  const S3Location location{kTestBucket, prefix + "/object"};
  Result<std::string> upload_id = client.CreateMultipartUpload(
      location, {{"size", "pending"}}, "application/octet-stream");
  ASSERT_TRUE(upload_id.ok()) << upload_id.status().message();
  EXPECT_EQ(testing::CliUploadKeys(prefix), location.key);

  const std::string parts[] = {std::string(70000, 'a'), std::string(70000, 'b'), "tail"};
  std::vector<S3CompletedPart> completed;
  // Sent out of order; the completion lists them in order.
  for (int number : {2, 1, 3}) {
    Result<std::string> etag =
        client.UploadPart(location, *upload_id, number, parts[number - 1]);
    ASSERT_TRUE(etag.ok()) << etag.status().message();
    completed.push_back({number, *etag});
  }
  std::sort(completed.begin(), completed.end(),
            [](const S3CompletedPart& a, const S3CompletedPart& b) {
              return a.number < b.number;
            });
  Result<std::string> etag =
      client.CompleteMultipartUpload(location, *upload_id, completed);
  ASSERT_TRUE(etag.ok()) << etag.status().message();
  EXPECT_EQ(testing::CliUploadKeys(prefix), "");

  ASSERT_TRUE(
      client.ReplaceMetadata(location, {{"size", "140004"}}, "application/octet-stream")
          .ok());
  Result<S3ObjectHead> head = client.HeadObject(location);
  ASSERT_TRUE(head.ok()) << head.status().message();
  EXPECT_EQ(head->metadata["size"], "140004");
  EXPECT_EQ(
      testing::CliReadObjects(prefix),
      (std::map<std::string, std::string>{{"object", parts[0] + parts[1] + parts[2]}}));
}

TEST(S3ClientTest, UploadsOfAKilledRunAreListedAndAborted) {
  S3Client client(StoreSettings());
  const std::string prefix = UniqueKey("killed");
  // What a killed run leaves: two uploads with parts, never completed.
  std::vector<std::string> upload_ids;
  for (const char* name : {"/part-1.parquet", "/part-2.parquet"}) {
    const S3Location location{kTestBucket, prefix + name};
    Result<std::string> id = client.CreateMultipartUpload(location, {}, "");
    ASSERT_TRUE(id.ok()) << id.status().message();
    ASSERT_TRUE(client.UploadPart(location, *id, 1, std::string(5000, 'p')).ok());
    upload_ids.push_back(*id);
  }
  Result<std::vector<S3Upload>> uploads =
      client.ListMultipartUploads(kTestBucket, prefix + "/");
  ASSERT_TRUE(uploads.ok()) << uploads.status().message();
  ASSERT_EQ(uploads->size(), 2u);
  EXPECT_EQ((*uploads)[0].key, prefix + "/part-1.parquet");
  for (const S3Upload& upload : *uploads) {
    ASSERT_TRUE(
        client.AbortMultipartUpload({kTestBucket, upload.key}, upload.upload_id).ok());
  }
  uploads = client.ListMultipartUploads(kTestBucket, prefix + "/");
  ASSERT_TRUE(uploads.ok());
  EXPECT_TRUE(uploads->empty());
  EXPECT_EQ(testing::CliUploadKeys(prefix + "/"), "");
  EXPECT_EQ(testing::CliObjectKeys(prefix + "/"), "");
  for (const std::string& id : upload_ids) {
    EXPECT_FALSE(std::filesystem::exists(testing::StoreDataDir() + "/" + kTestBucket +
                                         "/._S3rver_uploads/" + id));
  }
}

// A port on which nothing listens.
std::string ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return std::to_string(ntohs(address.sin_port));
}

TEST(S3ClientTest, FailuresNameTheStoresReasonAndTheUrlButNoSecret) {
  const S3Settings good = StoreSettings();
  S3Settings wrong_secret = good;
  wrong_secret.credentials.secret_access_key = "0123456789wrongSecretKey";
  S3Settings unknown_key = good;
  unknown_key.credentials.access_key_id = "AKIDUNKNOWN";
  S3Settings store_down = good;
  store_down.endpoint = "http://127.0.0.1:" + ClosedPort();
  struct Case {
    const char* name;
    const S3Settings* settings;
    std::string bucket;
    std::string why;
  };
  const Case cases[] = {
      {"wrong secret key", &wrong_secret, kTestBucket, "SignatureDoesNotMatch: "},
      {"unknown access key", &unknown_key, kTestBucket, "InvalidAccessKeyId: "},
      {"missing bucket", &good, "no-such-bucket", "NoSuchBucket: "},
      {"store down", &store_down, kTestBucket, "onnect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S3Client client(*c.settings);
    const S3Location location{c.bucket, "failures/object"};
    const Status put = client.PutObject(location, "bytes", {}, "");
    const Result<std::string> create = client.CreateMultipartUpload(location, {}, "");
    for (const Status& status : {put, create.status()}) {
      ASSERT_FALSE(status.ok());
      const std::string& message = status.message();
      EXPECT_NE(message.find(c.why), std::string::npos) << message;
      EXPECT_NE(message.find(c.settings->endpoint + "/" + c.bucket + "/failures/object"),
                std::string::npos)
          << message;
      EXPECT_EQ(message.find(c.settings->credentials.secret_access_key),
                std::string::npos);
      EXPECT_EQ(message.find("uploadId"), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace rowhaul
