// The private object store of the "s3_store" ctest fixture
// (scripts/s3_server.sh), and the AWS CLI pointed at it as an independent
// client.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "storage/s3/s3_settings.h"
#include "tests/support/process.h"

namespace rowhaul::testing {

inline constexpr char kTestBucket[] = "rowhaul-test";

// Settings that reach the store: its endpoint, path style, its key pair.
S3Settings StoreSettings();

// Where the store keeps objects and uploads in progress.
std::string StoreDataDir();

// A key no other test uses: PREFIX/<test name>-<pid>-<counter>.
std::string UniqueKey(const std::string& prefix);

// aws --endpoint-url URL ARGS..., with the store's keys and no user files.
ProcessResult RunAwsCli(const std::vector<std::string>& args);

// What the AWS CLI reads under `prefix` ("PREFIX/"), by key below it:
// one recursive copy for all of a test's objects.
std::map<std::string, std::string> CliReadObjects(const std::string& prefix);

// The keys of objects, and of uploads in progress, under `prefix`,
// space-separated as the AWS CLI lists them; "" for none.
std::string CliObjectKeys(const std::string& prefix);
std::string CliUploadKeys(const std::string& prefix);

}  // namespace rowhaul::testing
