// Copies from the private MariaDB server into the private object store
// (fixtures "mariadb" and "s3_store"), read back by the AWS CLI and DuckDB.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/sha256.h"
#include "tests/storage/s3/s3_store.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::testing {
namespace {

using nlohmann::json;

// Credentials, endpoint and region for a child process, as NAME=value strings. The order matters:
// RefusedBeforeConnecting overwrites element 0 to blank the access key.
std::vector<std::string> StoreEnvironment() {
  const S3Settings settings = StoreSettings();
  return {"AWS_ACCESS_KEY_ID=" + settings.credentials.access_key_id,
          "AWS_SECRET_ACCESS_KEY=" + settings.credentials.secret_access_key,
          "AWS_ENDPOINT_URL=" + settings.endpoint, "AWS_REGION=us-east-1"};
}

// Runs one copy against the fixture server. The connection and copy flags go in front of the
// caller's args, and env is rebuilt from the store's settings on each call that leaves it out.
ProcessResult Copy(const std::string& copy, std::vector<std::string> args,
                   const std::vector<std::string>& env = StoreEnvironment()) {
  args.insert(args.begin(),
              {"--driver=mysql", "--db=" + MariadbDescriptor("root", "", "mysql"),
               "--copy=" + copy});
  return RunRowhaul(args, env);
}

// The key must come without a leading slash. Tests cut Url(prefix).size() + 1 characters off a URL
// to get the name below the prefix, the 1 being the slash after it.
std::string Url(const std::string& key) {
  return std::string("s3://") + kTestBucket + "/" + key;
}

std::string HexSha256(const std::string& bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.HexDigest();
}

// Gives the same values on every run, so two copies can be compared byte by byte. The column n is
// NULL on every third row: with 10 rows it is NULL at 3, 6 and 9, so count(n) is 7 while count(*)
// is 10.
std::string Query(int rows) {
  return "SELECT CAST(seq AS SIGNED) AS id, MD5(seq) AS h, IF(seq % 3 = 0, NULL, seq) AS "
         "n "
         "FROM seq_1_to_" +
         std::to_string(rows);
}

// What DuckDB reads of a copy of Query(rows), to set beside the server's.
json Summary(const std::string& path) {
  // The numbers are cast to text because ServerSummary holds the server's values as strings, and a
  // JSON number would never equal a JSON string. The path may be a glob, which sums up all parts
  // of a copy together.
  return QueryDuckDb(
      "SELECT count(*)::VARCHAR, sum(id)::VARCHAR, max(h), "
      "count(n)::VARCHAR FROM read_parquet('" +
      path + "')")["rows"];
}

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Two folders of the same length, one local and one in the store, so that
// files named after their paths differ only there.
struct Folders {
  std::string local;
  std::string store;  // s3://...
};

// Pads the last path component of the shorter folder. With a local path of 20 characters and a
// store path of 34, the local one gains 14 times 'l'. The store folder stays below the prefix, so
// listings by prefix still find it. Only the local folder is created, since object keys need no
// directories.
Folders SameLengthFolders(const std::string& local_base, const std::string& prefix) {
  std::string local = local_base + "/l";
  std::string store = Url(prefix) + "/s";
  // At most one of the two paddings applies, because the first leaves the lengths equal.
  if (local.size() < store.size()) local += std::string(store.size() - local.size(), 'l');
  if (store.size() < local.size()) store += std::string(local.size() - store.size(), 's');
  std::filesystem::create_directories(local);
  return {local, store};
}

// Has the server compute the same four values in the same order as Summary, as an array holding
// one row of strings. A change to the columns of one must be made in the other.
json ServerSummary(int rows) {
  MariadbClient root;
  // The sequence tables are named without a database, so one has to be selected first; Copy names
  // the same one in its descriptor.
  EXPECT_TRUE(root.Exec({"USE mysql"}));
  const std::vector<std::vector<std::string>> found = root.Query(
      "SELECT count(*), sum(id), max(h), count(n) FROM (" + Query(rows) + ") AS q");
  return json(found);
}

// Runs each copy twice with the same flags, to a local folder and to the store, and compares the
// files. The data is then checked against the server, since two equal files could still both be
// wrong.
TEST(S3CopyTest, ObjectsHoldTheBytesOfALocalCopy) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    // The multipart case needs more than one 5MiB part (5,242,880 bytes): its MD5 texts alone take
    // 300,000 * 32 = 9,600,000 bytes uncompressed. The cases with parts split 1000 rows into files
    // of 400, 400 and 200.
    int rows;
  } cases[] = {
      {"fixed, one request", {}, 1000},
      {"compact, exact types", {"--layout=compact", "--exact-types"}, 1000},
      {"multipart upload",
       {"--exact-types", "--compression=none", "--s3-part-size=5MiB"},
       300000},
      {"parts", {"--max-rows-per-file=400"}, 1000},
      {"parts, atomic", {"--max-rows-per-file=400", "--atomic"}, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string prefix = UniqueKey("copy");
    const Folders folders = SameLengthFolders(dir.path(), prefix);
    // Ends inside the open quote of the target, so each run below adds its path and the closing
    // quote.
    const std::string copy = "COPY (" + Query(c.rows) + ") TO '";
    const ProcessResult local = Copy(copy + folders.local + "/out.parquet'", c.args);
    ASSERT_EQ(local.exit_status, 0) << local.err;
    const ProcessResult stored = Copy(copy + folders.store + "/out.parquet'", c.args);
    ASSERT_EQ(stored.exit_status, 0) << stored.err;
    EXPECT_EQ(stored.err, "");

    // Each object holds the bytes of its local file but for the path the
    // schema's root is named after, which the local file holds instead.
    const std::map<std::string, std::string> objects = CliReadObjects(prefix);
    // CliReadObjects names objects relative to the prefix, so only the padded last folder, such as
    // "sss", is needed to build their keys.
    const std::string store_folder = folders.store.substr(Url(prefix).size() + 1);
    const std::vector<std::string> names = DirectoryNames(folders.local);
    // Equal counts, together with finding every local name below, mean that the store holds no
    // extra object.
    ASSERT_EQ(objects.size(), names.size());
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::string key = store_folder + "/" + name;
      ASSERT_EQ(objects.count(key), 1u);
      std::string bytes = objects.at(key);
      const std::string file = ReadFile(folders.local + "/" + name);
      // The path must occur exactly once on both sides. With none, find would return npos and
      // replace would throw; with a second, replace would leave it in and the hashes would differ.
      ASSERT_EQ(Occurrences(bytes, folders.store), 1u);
      ASSERT_EQ(Occurrences(file, folders.local), 1u);
      // Both folders have the same length, so the swap shifts no later byte and the lengths and
      // offsets stored in the file still hold.
      bytes.replace(bytes.find(folders.store), folders.store.size(), folders.local);
      EXPECT_EQ(HexSha256(bytes), HexSha256(file));
    }
    EXPECT_EQ(CliUploadKeys(prefix), "");
    // The objects themselves, as downloaded, against the server's values.
    TempDir downloaded;
    // Drops the folder from each key so that all files land where the glob finds them. Each
    // temporary stream closes at the end of its statement, so the bytes are on disk before DuckDB
    // reads them.
    for (const auto& [key, bytes] : objects) {
      std::ofstream(downloaded.File(std::filesystem::path(key).filename()),
                    std::ios::binary)
          << bytes;
    }
    EXPECT_EQ(Summary(downloaded.path() + "/*.parquet"), ServerSummary(c.rows));
  }
}

TEST(S3CopyTest, FailedCopiesLeaveNoUploadAndNoPartialObject) {
  // Past the first compact row group (1,048,576 rows, tens of MiB without
  // compression), so that parts were uploaded before the failure.
  const std::string many =
      "SELECT seq, MD5(seq) AS h, "
      "IF(seq <= 1100000, 1, (SELECT seq FROM seq_1_to_2)) AS x FROM seq_1_to_2000000";
  // Fails in the third part of 400 rows.
  const char* const kLaterPartFails =
      "SELECT seq, IF(seq <= 900, 1, (SELECT seq FROM seq_1_to_2)) AS x FROM "
      "seq_1_to_2000";
  // The long queries yield 1,100,000 good rows, more than the 1,048,576 of the first row group.
  // Then the scalar subquery returns two rows and fails, or each further row sleeps 5 s against a
  // timeout of 2 s. The later-part query fails at row 901: rows 1-400 and 401-800 are complete
  // parts, which stay unless --atomic is given.
  const struct {
    const char* name;
    std::string query;
    std::vector<std::string> args;
    const char* error;
    // Objects left: complete parts, as a plain local copy leaves its files.
    std::vector<std::string> kept;
  } cases[] = {
      {"query error after rows",
       many,
       {"--layout=compact", "--compression=none", "--s3-part-size=5MiB"},
       "Subquery returns more than 1 row",
       {}},
      {"timeout after rows",
       "SELECT seq, MD5(seq) AS h FROM seq_1_to_2000000 "
       "WHERE seq <= 1100000 OR SLEEP(5) = 0",
       {"--layout=compact", "--compression=none", "--s3-part-size=5MiB", "--timeout=2s"},
       "timeout",
       {}},
      {"a later part fails",
       kLaterPartFails,
       {"--max-rows-per-file=400"},
       "Subquery returns more than 1 row",
       {"out-00000.parquet", "out-00001.parquet"}},
      {"a later part fails, atomic",
       kLaterPartFails,
       {"--max-rows-per-file=400", "--atomic"},
       "Subquery returns more than 1 row",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = UniqueKey("fail");
    const ProcessResult run =
        Copy("COPY (" + c.query + ") TO '" + Url(prefix + "/out.parquet") + "'", c.args);
    EXPECT_EQ(run.exit_status, 2) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    // Builds the text CliObjectKeys returns, full keys joined by single spaces; it stays empty
    // where nothing may be left.
    std::string kept;
    for (const std::string& name : c.kept)
      kept += (kept.empty() ? "" : " ") + prefix + "/" + name;
    EXPECT_EQ(CliObjectKeys(prefix), kept);
    EXPECT_EQ(CliUploadKeys(prefix), "");
  }
}

// A run killed by a signal cannot abort its upload; the next run that
// writes the same object aborts it, and only uploads of that very key.
TEST(S3CopyTest, ARerunAbortsTheUploadsLeftUnderItsKey) {
  const std::string prefix = UniqueKey("rerun");
  const std::string key = prefix + "/out.parquet";
  // S3 allows several open uploads under one key, so the same key is started twice and both must
  // go. The third key begins with the first, so cleaning up by key prefix instead of the exact key
  // would wrongly abort it.
  for (const std::string& left : {key, key, key + ".other"}) {
    const ProcessResult create = RunAwsCli(
        {"s3api", "create-multipart-upload", "--bucket", kTestBucket, "--key", left});
    ASSERT_EQ(create.exit_status, 0) << create.err;
  }
  // Makes sure all three uploads are open before the run; otherwise the check at the end could
  // pass without anything having been aborted.
  ASSERT_EQ(CliUploadKeys(prefix), key + " " + key + " " + key + ".other");
  const ProcessResult run = Copy("COPY (" + Query(10) + ") TO '" + Url(key) + "'", {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(CliObjectKeys(prefix), key);
  EXPECT_EQ(CliUploadKeys(prefix), key + ".other");
}

// A rerun that writes fewer parts removes the higher-numbered ones an
// earlier run left, and nothing else under the prefix.
TEST(S3CopyTest, ARerunWithFewerPartsRemovesTheRest) {
  const std::string prefix = UniqueKey("fewer");
  TempDir dir;
  std::ofstream(dir.File("keep")) << "not a part";
  // Two objects that resemble parts but are not: one has no number in its name, the other has a
  // part's name but lies a folder deeper.
  for (const char* key : {"out-x.parquet", "deeper/out-00003.parquet"}) {
    const ProcessResult put = RunAwsCli(
        {"s3", "cp", "--only-show-errors", dir.File("keep"), Url(prefix + "/" + key)});
    ASSERT_EQ(put.exit_status, 0) << put.err;
  }
  const std::string copy =
      "COPY (" + Query(1000) + ") TO '" + Url(prefix + "/out.parquet") + "'";
  // The order matters. 1000 rows at 300 per file give four parts, 00000 to 00003; at 500 they give
  // two, so the second run has to remove 00002 and 00003.
  for (const char* rows : {"--max-rows-per-file=300", "--max-rows-per-file=500"}) {
    const ProcessResult run = Copy(copy, {rows});
    ASSERT_EQ(run.exit_status, 0) << run.err;
  }
  EXPECT_EQ(CliObjectKeys(prefix), prefix + "/deeper/out-00003.parquet " + prefix +
                                       "/out-00000.parquet " + prefix +
                                       "/out-00001.parquet " + prefix + "/out-x.parquet");
}

// Split ranges into objects, with a manifest whose facts the objects
// record too (size and SHA-256 metadata, read back by HEAD).
TEST(S3CopyTest, SplitRangesIntoObjectsWithAManifest) {
  const std::string prefix = UniqueKey("split");
  TempDir dir;
  const std::string manifest = dir.File("manifest.json");
  // The split range 1..900 covers every id of Query(900), so the three objects together must hold
  // the whole result, which the summary further down confirms.
  const ProcessResult run = Copy(
      "COPY (SELECT * FROM (" + Query(900) + ") AS q WHERE {split}) TO '" +
          Url(prefix + "/r.parquet") + "'",
      {"--split-by=id", "--splits=3", "--split-range=1..900", "--manifest=" + manifest});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const json listed = json::parse(ReadFile(manifest));
  EXPECT_EQ(listed["complete"], true);
  ASSERT_EQ(listed["parts"].size(), 3u);
  const std::map<std::string, std::string> objects = CliReadObjects(prefix);
  ASSERT_EQ(objects.size(), 3u);
  for (const json& file : listed["parts"]) {
    const std::string path = file["path"];
    SCOPED_TRACE(path);
    ASSERT_TRUE(path.starts_with(Url(prefix) + "/"));
    const std::string name = path.substr(Url(prefix).size() + 1);
    ASSERT_EQ(objects.count(name), 1u);
    EXPECT_EQ(file["sha256"], HexSha256(objects.at(name)));
    EXPECT_EQ(file["bytes"], objects.at(name).size());
    const ProcessResult head = RunAwsCli({"s3api", "head-object", "--bucket", kTestBucket,
                                          "--key", prefix + "/" + name, "--query",
                                          "Metadata.sha256", "--output", "text"});
    // The CLI's text output ends in a newline, hence the one added to the expected hash.
    EXPECT_EQ(head.out, HexSha256(objects.at(name)) + "\n");
  }
  TempDir downloaded;
  for (const auto& [name, bytes] : objects) {
    std::ofstream(downloaded.File(name), std::ios::binary) << bytes;
  }
  EXPECT_EQ(Summary(downloaded.path() + "/*.parquet"), ServerSummary(900));

  // A resumed run trusts the objects whose recorded facts still hold, and
  // copies again the range whose object was replaced since.
  const std::string replaced = listed["parts"][1]["path"];
  std::ofstream(dir.File("junk")) << "junk";
  ASSERT_EQ(RunAwsCli({"s3", "cp", "--only-show-errors", dir.File("junk"), replaced})
                .exit_status,
            0);
  const auto modified = [&](const std::string& path) {
    return RunAwsCli(
               {"s3api", "head-object", "--bucket", kTestBucket, "--key",
                path.substr(std::string("s3://").size() + std::strlen(kTestBucket) + 1),
                "--query", "LastModified", "--output", "text"})
        .out;
  };
  const std::string first_modified = modified(listed["parts"][0]["path"]);
  // Last-Modified counts whole seconds, so without a pause of more than one second a rewritten
  // object could show the same time as before.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const ProcessResult resumed =
      Copy("COPY (SELECT * FROM (" + Query(900) + ") AS q WHERE {split}) TO '" +
               Url(prefix + "/r.parquet") + "'",
           {"--split-by=id", "--splits=3", "--split-range=1..900",
            "--manifest=" + manifest, "--resume"});
  ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
  // Compares names and bytes of all objects: the junk is gone and the range copied again has the
  // same bytes as at first.
  EXPECT_EQ(CliReadObjects(prefix), objects);
  // Equal bytes cannot tell a kept object from one written again; the unchanged time shows that
  // the first range was not copied anew.
  EXPECT_EQ(modified(listed["parts"][0]["path"]), first_modified);
}

TEST(S3CopyTest, RefusedBeforeConnecting) {
  // Nothing listens on port 1: a run that got as far as connecting would
  // fail there instead.
  const std::string nowhere = "host=127.0.0.1 port=1 user=root";
  const std::string good = Url(UniqueKey("refused") + "/out.parquet");
  std::vector<std::string> no_key = StoreEnvironment();
  // Relies on the access key being the first element of StoreEnvironment.
  no_key[0] = "AWS_ACCESS_KEY_ID=";
  const struct {
    const char* name;
    // Spliced between the quotes of the COPY statement below. The --jobs case uses this to close
    // the quote and open a second COPY, whose own quote the statement's end then closes.
    std::string target;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* error;
  } cases[] = {
      {"empty part size",
       good,
       {"--s3-part-size="},
       StoreEnvironment(),
       "invalid value \"\" for --s3-part-size: want a part size from 5MiB to 5GiB"},
      {"part size below 5 MiB",
       good,
       {"--s3-part-size=5MB"},
       StoreEnvironment(),
       "invalid value \"5MB\" for --s3-part-size: want a part size from 5MiB to 5GiB"},
      {"part size above 5 GiB",
       good,
       {"--s3-part-size=6GiB"},
       StoreEnvironment(),
       "invalid value \"6GiB\" for --s3-part-size: want a part size from 5MiB to 5GiB"},
      {"part size not a size",
       good,
       {"--s3-part-size=big"},
       StoreEnvironment(),
       "invalid value \"big\" for --s3-part-size: want a positive size"},
      {"bad bucket",
       "s3://No_Bucket/out.parquet",
       {},
       StoreEnvironment(),
       "s3://No_Bucket"},
      {"empty key segment",
       Url("a//out.parquet"),
       {},
       StoreEnvironment(),
       "a//out.parquet"},
      {"empty access key", good, {}, no_key, "AWS_ACCESS_KEY_ID is set but empty"},
      {"one object twice under --jobs",
       good + "';COPY (SELECT 2) TO '" + good,
       {"--jobs=2"},
       StoreEnvironment(),
       "write the same file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the arguments itself, since Copy would point the run at the real server.
    std::vector<std::string> args = {"--driver=mysql", "--db=" + nowhere,
                                     "--copy=COPY (SELECT 1) TO '" + c.target + "'"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult run = RunRowhaul(args, c.env);
    EXPECT_EQ(run.exit_status, 2) << run.err;
    // With a start position of 0, rfind matches only at the very beginning, so this asks that the
    // message starts with "panic: ".
    EXPECT_EQ(run.err.rfind("panic: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    // A run that tried port 1 would report a failure to connect, so the missing word shows that
    // the arguments were refused first.
    EXPECT_EQ(run.err.find("connect"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace rowhaul::testing
