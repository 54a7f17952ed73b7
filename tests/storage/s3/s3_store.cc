/*
 * Connects tests to a running local object store and gives them the AWS CLI as a second client to
 * compare against. Endpoint and keys come from files in ROWHAUL_S3_STORE_DIR, read again on each
 * call, so the store must have written them before a helper is used. The Cli functions all go
 * through RunAwsCli and report a failed command as a test failure, but still return what they got.
 */
#include "tests/storage/s3/s3_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace rowhaul::testing {
namespace {

// Strips the final newlines, which would otherwise end up inside the endpoint URL and the keys.
std::string StoreFile(const std::string& name) {
  std::string text = ReadFile(std::string(ROWHAUL_S3_STORE_DIR) + "/" + name);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

S3Settings StoreSettings() {
  S3Settings settings;
  settings.endpoint = "http://127.0.0.1:" + StoreFile("port");
  settings.addressing = S3Addressing::kPathStyle;
  settings.credentials.access_key_id = StoreFile("access_key");
  settings.credentials.secret_access_key = StoreFile("secret_key");
  settings.connect_timeout_seconds = 5;
  settings.stall_timeout_seconds = 20;
  return settings;
}

std::string StoreDataDir() { return std::string(ROWHAUL_S3_STORE_DIR) + "/data"; }

// The pid separates test processes that share the store, and the atomic counter separates calls
// within one process. The first call in a test Foo with prefix p and pid 812 gives p/Foo-812-0.
// Outside a running test gtest has no test info, and "test" takes the name's place.
std::string UniqueKey(const std::string& prefix) {
  static std::atomic<int> counter{0};
  const ::testing::TestInfo* test =
      ::testing::UnitTest::GetInstance()->current_test_info();
  return prefix + "/" + (test != nullptr ? test->name() : "test") + "-" +
         std::to_string(getpid()) + "-" + std::to_string(counter++);
}

ProcessResult RunAwsCli(const std::vector<std::string>& args) {
  const S3Settings settings = StoreSettings();
  std::vector<std::string> argv = {"/usr/bin/aws", "--endpoint-url", settings.endpoint};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(
      argv, {"AWS_ACCESS_KEY_ID=" + settings.credentials.access_key_id,
             "AWS_SECRET_ACCESS_KEY=" + settings.credentials.secret_access_key,
             "AWS_DEFAULT_REGION=us-east-1", "AWS_CONFIG_FILE=/dev/null",
             "AWS_SHARED_CREDENTIALS_FILE=/dev/null", "AWS_EC2_METADATA_DISABLED=true",
             "AWS_PAGER="});
}

// Adds the slash itself, so pass `prefix` without one. Object p/a/b read with prefix p is returned
// under a/b.
std::map<std::string, std::string> CliReadObjects(const std::string& prefix) {
  TempDir dir;
  ProcessResult copy =
      RunAwsCli({"s3", "cp", "--recursive", "--only-show-errors",
                 std::string("s3://") + kTestBucket + "/" + prefix + "/", dir.path()});
  EXPECT_EQ(copy.exit_status, 0) << copy.err;
  std::map<std::string, std::string> objects;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    objects[std::filesystem::relative(entry.path(), dir.path()).string()] =
        ReadFile(entry.path().string());
  }
  return objects;
}

namespace {

std::string ListedKeys(const std::vector<std::string>& args) {
  ProcessResult list = RunAwsCli(args);
  EXPECT_EQ(list.exit_status, 0) << list.err;
  std::string keys = list.out;
  while (!keys.empty() && keys.back() == '\n') keys.pop_back();
  for (char& c : keys) {
    if (c == '\t') c = ' ';
  }
  // With text output the CLI prints None when the query matches nothing.
  return keys == "None" ? "" : keys;
}

}  // namespace

std::string CliObjectKeys(const std::string& prefix) {
  return ListedKeys({"s3api", "list-objects-v2", "--bucket", kTestBucket, "--prefix",
                     prefix, "--query", "Contents[].Key", "--output", "text"});
}

std::string CliUploadKeys(const std::string& prefix) {
  return ListedKeys({"s3api", "list-multipart-uploads", "--bucket", kTestBucket,
                     "--prefix", prefix, "--query", "Uploads[].Key", "--output", "text"});
}

}  // namespace rowhaul::testing
