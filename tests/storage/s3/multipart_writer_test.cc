// The streaming writer against the private store. The store accepts parts
// under the API's 5 MiB, so parts of 64 KiB keep these tests small; the
// writer's own 5 MiB floor is lowered for them through min_part_size.
#include "storage/s3/multipart_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/storage/s3/s3_store.h"
#include "tests/support/temp_dir.h"

namespace rowhaul {
namespace {

using testing::kTestBucket;
using testing::StoreSettings;
using testing::UniqueKey;

constexpr size_t kTestPartSize = 64 << 10;

MultipartOptions SmallParts(int parts_in_flight = 3) {
  MultipartOptions options;
  options.part_size = kTestPartSize;
  options.min_part_size = 1;
  options.parts_in_flight = parts_in_flight;
  return options;
}

// Bytes that differ from part to part, so a part out of place shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.HexDigest();
}

// Neither an object nor an upload in progress under `prefix`, and no part
// of an upload kept in the store's folder.
void ExpectNothingLeft(const std::string& prefix) {
  EXPECT_EQ(testing::CliObjectKeys(prefix), "");
  EXPECT_EQ(testing::CliUploadKeys(prefix), "");
  const std::string uploads =
      testing::StoreDataDir() + "/" + kTestBucket + "/._S3rver_uploads";
  if (!std::filesystem::exists(uploads)) return;
  for (const auto& entry : std::filesystem::directory_iterator(uploads)) {
    EXPECT_FALSE(testing::ReadFile(entry.path().string() + "/key").starts_with(prefix))
        << entry.path();
  }
}

TEST(MultipartWriterTest, ObjectsOfEverySizeRoundTrip) {
  struct Case {
    const char* name;
    size_t size;
    int parts;  // 0: one PUT
  };
  const Case cases[] = {
      {"empty", 0, 0},
      {"one byte", 1, 0},
      {"one byte short of a part", kTestPartSize - 1, 0},
      {"exactly one part", kTestPartSize, 1},
      {"one byte over a part", kTestPartSize + 1, 2},
      {"several parts and a short one", 5 * kTestPartSize + kTestPartSize / 2, 6},
  };
  const std::string prefix = UniqueKey("writer");
  std::map<std::string, std::string> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const S3Location location{kTestBucket, prefix + "/" + c.name + ".parquet"};
    const std::string bytes = Pattern(c.size);
    written[std::string(c.name) + ".parquet"] = bytes;
    auto writer = MultipartWriter::Open(StoreSettings(), location, SmallParts());
    ASSERT_TRUE(writer.ok()) << writer.status().message();
    // Appends of an odd size, so that parts are cut inside them.
    for (size_t at = 0; at < bytes.size(); at += 7777) {
      ASSERT_TRUE((*writer)->Append(std::string_view(bytes).substr(at, 7777)).ok());
    }
    Result<S3ObjectFacts> facts = (*writer)->Finish();
    ASSERT_TRUE(facts.ok()) << facts.status().message();
    EXPECT_EQ((*writer)->parts_cut(), c.parts);
    EXPECT_EQ(facts->size, c.size);
    EXPECT_EQ(facts->sha256, Sha256Hex(bytes));
    EXPECT_TRUE(facts->metadata_recorded);

    S3Client client(StoreSettings());
    Result<S3ObjectHead> head = client.HeadObject(location);
    ASSERT_TRUE(head.ok()) << head.status().message();
    EXPECT_EQ(head->size, c.size);
    EXPECT_EQ(head->metadata["sha256"], Sha256Hex(bytes));
    EXPECT_EQ(head->metadata["size"], std::to_string(c.size));
    Result<std::vector<S3Upload>> uploads =
        client.ListMultipartUploads(kTestBucket, location.key);
    ASSERT_TRUE(uploads.ok());
    EXPECT_TRUE(uploads->empty());
  }
  EXPECT_EQ(testing::CliReadObjects(prefix), written);
}

// A drained writer has sent every byte and holds none; the object appears
// only at Finish, and an abort after the drain still leaves nothing.
TEST(MultipartWriterTest, DrainedUploadsWaitForFinish) {
  const struct {
    const char* name;
    size_t size;
    bool finish;
  } cases[] = {
      {"less than a part", 100, true},
      {"several parts", 3 * kTestPartSize + 5, true},
      {"aborted after the drain", 2 * kTestPartSize + 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = UniqueKey("drain");
    const S3Location location{kTestBucket, prefix + "/out.parquet"};
    const std::string bytes = Pattern(c.size);
    auto writer = MultipartWriter::Open(StoreSettings(), location, SmallParts());
    ASSERT_TRUE(writer.ok()) << writer.status().message();
    ASSERT_TRUE((*writer)->Append(bytes).ok());
    ASSERT_TRUE((*writer)->Drain().ok());
    EXPECT_FALSE((*writer)->Append("more").ok());
    EXPECT_EQ(testing::CliObjectKeys(prefix), "");
    EXPECT_EQ(testing::CliUploadKeys(prefix), location.key);
    if (!c.finish) {
      writer->reset();
      ExpectNothingLeft(prefix);
      continue;
    }
    Result<S3ObjectFacts> facts = (*writer)->Finish();
    ASSERT_TRUE(facts.ok()) << facts.status().message();
    EXPECT_EQ(facts->sha256, Sha256Hex(bytes));
    EXPECT_EQ(testing::CliUploadKeys(prefix), "");
    EXPECT_EQ(testing::CliReadObjects(prefix),
              (std::map<std::string, std::string>{{"out.parquet", bytes}}));
  }
}

TEST(MultipartWriterTest, MemoryStaysWithinThePartsInFlight) {
  const std::string prefix = UniqueKey("bound");
  const std::string bytes = Pattern(30 * kTestPartSize);
  for (int in_flight : {1, 2, 4}) {
    SCOPED_TRACE(in_flight);
    const S3Location location{kTestBucket, prefix + "/" + std::to_string(in_flight)};
    auto writer = MultipartWriter::Open(StoreSettings(), location, SmallParts(in_flight));
    ASSERT_TRUE(writer.ok());
    // Appending is much faster than uploading: without the bound, parts
    // would pile up in memory.
    for (size_t at = 0; at < bytes.size(); at += 4096) {
      ASSERT_TRUE((*writer)->Append(std::string_view(bytes).substr(at, 4096)).ok());
    }
    Result<S3ObjectFacts> facts = (*writer)->Finish();
    ASSERT_TRUE(facts.ok()) << facts.status().message();
    EXPECT_EQ((*writer)->parts_cut(), 30);
    EXPECT_LE((*writer)->peak_buffered_bytes(), (in_flight + 1) * kTestPartSize);
    EXPECT_GE((*writer)->peak_buffered_bytes(), kTestPartSize);
  }
  EXPECT_EQ(
      testing::CliReadObjects(prefix),
      (std::map<std::string, std::string>{{"1", bytes}, {"2", bytes}, {"4", bytes}}));
}

TEST(MultipartWriterTest, AbortAndDestructionLeaveNoObjectAndNoParts) {
  struct Case {
    const char* name;
    size_t size;
    bool destroy;  // dropped without Finish instead of aborted
  };
  const Case cases[] = {
      {"abort before a part", 1000, false},
      {"abort after parts", 5 * kTestPartSize + 10, false},
      {"destroyed after parts", 5 * kTestPartSize + 10, true},
  };
  const std::string prefix = UniqueKey("aborted");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const S3Location location{kTestBucket, prefix + "/" + c.name};
    auto writer = MultipartWriter::Open(StoreSettings(), location, SmallParts());
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->Append(Pattern(c.size)).ok());
    if (c.destroy) {
      writer->reset();
    } else {
      ASSERT_TRUE((*writer)->Abort().ok());
      EXPECT_FALSE((*writer)->Finish().ok());
    }
  }
  ExpectNothingLeft(prefix + "/");
}

TEST(MultipartWriterTest, FailuresAbortAndReachTheCaller) {
  S3Settings wrong_secret = StoreSettings();
  wrong_secret.credentials.secret_access_key = "0123456789wrongSecretKey";
  struct Case {
    const char* name;
    S3Settings settings;
    std::string bucket;
    size_t size;
    std::string why;
  };
  const Case cases[] = {
      {"missing bucket, one PUT", StoreSettings(), "no-such-bucket", 100, "NoSuchBucket"},
      {"missing bucket, parts", StoreSettings(), "no-such-bucket", 3 * kTestPartSize,
       "NoSuchBucket"},
      {"wrong keys, parts", wrong_secret, kTestBucket, 3 * kTestPartSize,
       "SignatureDoesNotMatch"},
  };
  const std::string prefix = UniqueKey("failing");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const S3Location location{c.bucket, prefix + "/" + c.name};
    auto writer = MultipartWriter::Open(c.settings, location, SmallParts());
    ASSERT_TRUE(writer.ok());
    Status status = (*writer)->Append(Pattern(c.size));
    if (status.ok()) status = (*writer)->Finish().status();
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find(c.why), std::string::npos) << status.message();
    EXPECT_EQ(status.message().find("wrongSecretKey"), std::string::npos);
    EXPECT_FALSE((*writer)->Append("more").ok());
  }
  ExpectNothingLeft(prefix + "/");
}

}  // namespace
}  // namespace rowhaul
