// A store that stalls or dies in mid-upload: the writer fails within its
// time limits and names why, and a stalled store's leftover upload is found
// and aborted once it answers again. Each case runs its own private store,
// since it stops or kills it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "storage/s3/multipart_writer.h"
#include "tests/storage/s3/s3_store.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul {
namespace {

constexpr size_t kTestPartSize = 64 << 10;

// A store of its own for one test, stopped (by its pid) when it goes.
class PrivateStore {
 public:
  PrivateStore() {
    result_ = testing::RunProcess({"bash", script_, "start", dir_.path()});
    settings_ = testing::StoreSettings();
    settings_.endpoint = "http://127.0.0.1:" + Read("port");
    settings_.credentials.access_key_id = Read("access_key");
    settings_.credentials.secret_access_key = Read("secret_key");
    settings_.stall_timeout_seconds = 1;
  }
  ~PrivateStore() {
    Signal(SIGCONT);
    testing::RunProcess({"bash", script_, "stop", dir_.path()});
  }
  bool started() const { return result_.exit_status == 0; }
  const std::string& log() const { return result_.err; }
  const S3Settings& settings() const { return settings_; }
  void Signal(int signal) const { kill(std::stoi(Read("pid")), signal); }

 private:
  std::string Read(const std::string& name) const {
    std::string text = testing::ReadFile(dir_.File(name));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.empty() ? "0" : text;
  }

  const std::string script_ = std::string(ROWHAUL_SOURCE_DIR) + "/scripts/s3_server.sh";
  testing::TempDir dir_;
  testing::ProcessResult result_;
  S3Settings settings_;
};

MultipartOptions SmallParts() {
  MultipartOptions options;
  options.part_size = kTestPartSize;
  options.min_part_size = 1;
  options.parts_in_flight = 2;
  return options;
}

// Appends `parts` parts, then finishes; the first error.
Status WriteParts(MultipartWriter& writer, int parts) {
  const std::string part(kTestPartSize, 'p');
  for (int i = 0; i < parts; ++i) ROWHAUL_RETURN_IF_ERROR(writer.Append(part));
  return writer.Finish().status();
}

TEST(StoreFaultTest, StalledAndKilledStoresFailTheUploadInBoundedTime) {
  struct Case {
    const char* name;
    int signal;
    std::vector<std::string> reasons;  // one of them appears
  };
  const Case cases[] = {
      {"stalled (SIGSTOP)", SIGSTOP, {"too slow", "timed out", "Timeout"}},
      {"killed (SIGKILL)", SIGKILL, {"onnect", "Recv failure", "Empty reply", "reset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateStore store;
    ASSERT_TRUE(store.started()) << store.log();
    const S3Location location{testing::kTestBucket, "fault/object"};
    auto writer = MultipartWriter::Open(store.settings(), location, SmallParts());
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->Append(std::string(3 * kTestPartSize, 'a')).ok());
    store.Signal(c.signal);
    const auto start = std::chrono::steady_clock::now();
    const Status status = WriteParts(**writer, 4);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    ASSERT_FALSE(status.ok());
    bool named = false;
    for (const std::string& reason : c.reasons) {
      named = named || status.message().find(reason) != std::string::npos;
    }
    EXPECT_TRUE(named) << status.message();
    EXPECT_NE(status.message().find(store.settings().endpoint), std::string::npos);
    // Four tries of at most a second's stall each, and the pauses between,
    // for the part and then for the abort.
    EXPECT_LT(seconds, 30);
    if (c.signal != SIGSTOP) continue;

    // The abort could not reach the stalled store: the upload is still
    // there once it answers, and is found and aborted as a resumed run would.
    store.Signal(SIGCONT);
    S3Client client(store.settings());
    Result<std::vector<S3Upload>> uploads =
        client.ListMultipartUploads(testing::kTestBucket, "fault/");
    ASSERT_TRUE(uploads.ok()) << uploads.status().message();
    ASSERT_EQ(uploads->size(), 1u);
    ASSERT_TRUE(client.AbortMultipartUpload(location, (*uploads)[0].upload_id).ok());
    uploads = client.ListMultipartUploads(testing::kTestBucket, "fault/");
    ASSERT_TRUE(uploads.ok());
    EXPECT_TRUE(uploads->empty());
    Result<S3ObjectHead> head = client.HeadObject(location);
    ASSERT_TRUE(head.ok()) << head.status().message();
    EXPECT_FALSE(head->exists);
  }
}

}  // namespace
}  // namespace rowhaul
