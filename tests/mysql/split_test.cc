// Split copies against the fixture server through the rowhaul binary: the
// parts together hold exactly the server's rows, also across processes,
// resumed runs and a live table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/duckdb_reader.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace rowhaul::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kDatabase[] = "split_db";

// Rows, distinct ids, sums of ids and values, non-NULL keys and text
// lengths: equal on both sides only when every row arrived once.
constexpr char kChecks[] =
    "count(*), count(DISTINCT id), sum(id), sum(v), count(k), sum(length(s))";

std::vector<std::string> ServerChecks(MariadbClient& root, const std::string& table) {
  const auto rows = root.Query("SELECT " + std::string(kChecks) + " FROM " + kDatabase + "." +
                               table);
  return rows.empty() ? std::vector<std::string>{} : rows[0];
}

std::vector<std::string> PartsChecks(const std::string& glob) {
  std::string casts;
  std::stringstream checks(kChecks);
  // The server's sums arrive as text; DuckDB's are cast to match.
  for (std::string check; std::getline(checks, check, ',');) {
    if (!casts.empty()) casts += ", ";
    casts.append("(").append(check).append(")::VARCHAR");
  }
  const json read = QueryDuckDb("SELECT " + casts + " FROM read_parquet('" + glob + "')");
  if (read.is_null() || read["rows"].empty()) return {};
  return read["rows"][0].get<std::vector<std::string>>();
}

std::vector<std::string> Parts(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".parquet") names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Args(const std::string& copy, std::vector<std::string> more) {
  std::vector<std::string> args = {"--driver=mysql",
                                   "--db=" + MariadbDescriptor("root", "", kDatabase),
                                   "--copy=" + copy};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

json ReadJson(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str(), nullptr, false);
}

// Keys as DuckDB gives them: numbers (big ones as text) or date texts.
bool KeyBefore(const json& low, const json& high) {
  auto number = [](const json& key, double* value) {
    if (key.is_number()) {
      *value = key.get<double>();
      return true;
    }
    const std::string text = key.get<std::string>();
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
  };
  double low_value = 0;
  double high_value = 0;
  if (number(low, &low_value) && number(high, &high_value)) return low_value < high_value;
  return low.get<std::string>() < high.get<std::string>();
}

void MakeTable(MariadbClient& root, const std::string& table, const std::string& key_type,
               const std::string& rows) {
  ASSERT_TRUE(root.Exec({std::string("CREATE DATABASE IF NOT EXISTS ") + kDatabase,
                         std::string("USE ") + kDatabase,
                         "CREATE OR REPLACE TABLE " + table + " (id INT PRIMARY KEY, k " +
                             key_type + ", v BIGINT, s VARCHAR(20), KEY (k))",
                         "INSERT INTO " + table + " " + rows}));
}

TEST(MysqlSplitTest, PartsHoldExactlyTheServersRows) {
  const struct {
    const char* name;
    const char* key_type;
    const char* rows;   // SELECT id, k, v, s
    const char* query;  // over table t_N
    std::vector<std::string> args;
    int parts;
    int empty_parts;
  } cases[] = {
      {"negative and NULL keys", "INT",
       "SELECT seq, IF(seq % 10 = 0, NULL, CAST(seq AS SIGNED) - 500), seq * 3, REPEAT('x', seq % 7) "
       "FROM seq_1_to_1000",
       "SELECT * FROM {t}", {"--splits=4", "--jobs=2"}, 4, 0},
      {"skewed keys leave empty ranges", "BIGINT",
       "SELECT seq, IF(seq <= 990, seq % 10, 1000000000 + seq), seq, 'a' FROM seq_1_to_1000",
       "SELECT * FROM {t}", {"--splits=5", "--jobs=2"}, 5, 3},
      {"DATE key", "DATE",
       "SELECT seq, IF(seq % 13 = 0, NULL, '2020-01-01' + INTERVAL seq DAY), -CAST(seq AS SIGNED), 'd' "
       "FROM seq_1_to_900",
       "SELECT * FROM {t}", {"--splits=6", "--jobs=3"}, 6, 0},
      {"DATETIME key through the marker", "DATETIME",
       "SELECT seq, '2024-01-01' + INTERVAL seq * 37 MINUTE, seq, 'dt' FROM seq_1_to_700",
       "SELECT id, k, v, s FROM {t} WHERE {split}", {"--splits=3"}, 3, 0},
      {"fixed bounds inside the data", "INT",
       "SELECT seq, seq, seq, 'b' FROM seq_1_to_900",
       "SELECT * FROM {t}", {"--splits=3", "--split-range=300..600"}, 3, 0},
      {"marker only in a comment and a literal", "INT",
       "SELECT seq, seq, seq, IF(seq % 5 = 0, '{split}', 'c') FROM seq_1_to_400",
       "SELECT id, k, v, s /* {split} */ FROM {t} WHERE s <> 'x{split}'",
       {"--splits=4", "--jobs=2"}, 4, 0},
      {"marker only in a comment at the end", "INT",
       "SELECT seq, seq, seq, 'e' FROM seq_1_to_200",
       "SELECT id, k, v, s FROM {t} # {split}", {"--splits=2"}, 2, 0},
      {"DECIMAL key, parts of 100 rows", "DECIMAL(20,0)",
       "SELECT seq, seq * 1000, seq, 'm' FROM seq_1_to_500",
       "SELECT * FROM {t}", {"--splits=3", "--max-rows-per-file=100"}, 6, 0},
  };
  MariadbClient root;
  int case_number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = "t_" + std::to_string(case_number++);
    MakeTable(root, table, c.key_type, c.rows);
    std::string query = c.query;
    query.replace(query.find("{t}"), 3, table);
    TempDir dir;
    std::vector<std::string> args = c.args;
    args.push_back("--split-by=k");
    args.push_back("--manifest=" + dir.File("manifest.json"));
    const ProcessResult run =
        RunRowhaul(Args("COPY (" + query + ") TO '" + dir.File("out/t.parquet") + "'", args));
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<std::string> expected = ServerChecks(root, table);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(PartsChecks(dir.File("out/*.parquet")), expected);

    const std::vector<std::string> parts = Parts(dir.File("out"));
    EXPECT_EQ(static_cast<int>(parts.size()), c.parts);
    const json manifest = ReadJson(dir.File("manifest.json"));
    ASSERT_TRUE(manifest.is_object());
    EXPECT_EQ(manifest["complete"], true);
    ASSERT_EQ(manifest["parts"].size(), parts.size());
    // Each file as DuckDB reads it: rows, row groups, schema elements.
    const std::string glob = dir.File("out/*.parquet");
    const json files = QueryDuckDb(
        "SELECT m.num_rows::VARCHAR, m.num_row_groups::VARCHAR, count(*)::VARCHAR, m.file_name "
        "FROM parquet_file_metadata('" + glob + "') m JOIN parquet_schema('" + glob +
        "') s USING (file_name) GROUP BY ALL ORDER BY m.file_name");
    ASSERT_FALSE(files.is_null());
    ASSERT_EQ(files["rows"].size(), parts.size());
    uint64_t manifest_rows = 0;
    int empty = 0;
    for (size_t index = 0; index < parts.size(); ++index) {
      const json& part = manifest["parts"][index];
      const json& file = files["rows"][index];
      EXPECT_EQ(dir.File("out/" + parts[index]), part["path"]);
      manifest_rows += part["rows"].get<uint64_t>();
      EXPECT_EQ(file[0], std::to_string(part["rows"].get<uint64_t>()));
      // Every part has the whole schema (root and four columns), also one
      // without rows, which has no row group.
      EXPECT_EQ(file[2], "5");
      if (part["rows"] == 0) {
        ++empty;
        EXPECT_EQ(file[1], "0");
      }
    }
    EXPECT_EQ(std::to_string(manifest_rows), expected[0]);
    EXPECT_EQ(empty, c.empty_parts);

    // Part names sort in key order.
    const json keys = QueryDuckDb("SELECT min(k), max(k) FROM read_parquet('" + glob +
                                  "', filename = true) GROUP BY filename ORDER BY filename");
    ASSERT_FALSE(keys.is_null());
    for (size_t index = 1; index < keys["rows"].size(); ++index) {
      EXPECT_TRUE(KeyBefore(keys["rows"][index - 1][1], keys["rows"][index][0]))
          << keys["rows"][index - 1][1] << " then " << keys["rows"][index][0];
    }
  }
}

// A rowhaul run the test can watch and kill; standard error goes to a file.
class SpawnedRun {
 public:
  SpawnedRun(const std::vector<std::string>& args, const std::string& err_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv = {ROWHAUL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    if (posix_spawn(&pid_, ROWHAUL_BINARY, &actions, nullptr, pointers.data(), environ) != 0) {
      pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SpawnedRun() {
    if (pid_ != 0) Kill();
  }
  bool started() const { return pid_ != 0; }
  pid_t pid() const { return pid_; }
  bool Running() {
    if (pid_ == 0) return false;
    if (waitpid(pid_, &status_, WNOHANG) == 0) return true;
    pid_ = 0;
    return false;
  }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    pid_ = 0;
  }
  // The exit status once the run ended by itself within `bound`; -1 if not.
  int Wait(std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (Running()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        Kill();
        return -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  pid_t pid_ = 0;
  int status_ = -1;
};

// Waits until the server runs a statement whose text holds `text` in the
// state `state`; false after ten seconds.
bool WaitForStatement(MariadbClient& root, const std::string& text, const std::string& state,
                      int count = 1) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto rows = root.Query(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '%" + text +
        "%' AND STATE = '" + state + "' AND ID <> CONNECTION_ID()");
    if (!rows.empty() && std::stoi(rows[0][0]) >= count) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Rows written beyond both bounds and with NULL keys after the bounds were
// read: the first and the last range take them, so none is lost. The bounds
// query sleeps on row 1 while they are written.
TEST(MysqlSplitTest, RowsOutsideTheBoundsDuringTheCopyAreKept) {
  MariadbClient root;
  MakeTable(root, "live", "INT", "SELECT seq, seq, seq, 'l' FROM seq_1_to_600");
  TempDir dir;
  SpawnedRun run(Args("COPY (SELECT id, k, v, s FROM live WHERE {split} AND "
                      "(id <> 1 OR SLEEP(1.5) = 0)) TO '" + dir.File("out/live.parquet") + "'",
                      {"--split-by=k", "--splits=3", "--jobs=2"}),
                 dir.File("err"));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(WaitForStatement(root, "MIN(`k`)%FROM live", "User sleep"));
  ASSERT_TRUE(root.Exec({"INSERT INTO split_db.live VALUES (1001, -50, 7, 'below'), "
                         "(1002, 5000, 8, 'above'), (1003, NULL, 9, 'null')"}));
  ASSERT_EQ(run.Wait(60s), 0) << ReadFile(dir.File("err"));
  const std::vector<std::string> expected = ServerChecks(root, "live");
  EXPECT_EQ(expected[0], "603");
  EXPECT_EQ(PartsChecks(dir.File("out/*.parquet")), expected);
}

// Three processes, one slice each, with the same fixed bounds: their parts
// together are the whole table, each range written once.
TEST(MysqlSplitTest, SlicesOfSeveralProcessesMakeTheWhole) {
  MariadbClient root;
  MakeTable(root, "sliced", "INT",
            "SELECT seq, IF(seq % 50 = 0, NULL, seq), seq, 's' FROM seq_1_to_2000");
  TempDir dir;
  std::vector<ProcessResult> runs(3);
  std::vector<std::thread> processes;
  for (int slice = 0; slice < 3; ++slice) {
    processes.emplace_back([&, slice] {
      runs[slice] = RunRowhaul(Args(
          "COPY (SELECT * FROM sliced) TO '" + dir.File("out/sliced.parquet") + "'",
          {"--split-by=k", "--splits=7", "--split-range=1..2000",
           "--slice=" + std::to_string(slice) + "/3",
           "--manifest=" + dir.File("manifest-" + std::to_string(slice) + ".json")}));
    });
  }
  for (std::thread& process : processes) process.join();
  std::vector<int> ranges;
  for (int slice = 0; slice < 3; ++slice) {
    SCOPED_TRACE(slice);
    ASSERT_EQ(runs[slice].exit_status, 0) << runs[slice].err;
    const json manifest = ReadJson(dir.File("manifest-" + std::to_string(slice) + ".json"));
    EXPECT_EQ(manifest["slice"], json::parse("{\"index\": " + std::to_string(slice) +
                                             ", \"count\": 3}"));
    for (const json& part : manifest["parts"]) ranges.push_back(part["range"]);
  }
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Parts(dir.File("out")).size(), 7u);
  EXPECT_EQ(PartsChecks(dir.File("out/*.parquet")), ServerChecks(root, "sliced"));
}

struct FileStamp {
  ino_t inode = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {};
  return {info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
}

// A run killed after some ranges, whether it said --resume or not: the
// manifest lists those, each part present is complete (--atomic), and the
// rerun with --resume copies only the rest, plus a listed part whose bytes
// changed since.
TEST(MysqlSplitTest, KilledRunResumesWithTheMissingParts) {
  MariadbClient root;
  MakeTable(root, "resumed", "INT", "SELECT seq, seq, seq * 2, 'r' FROM seq_1_to_600");
  for (const bool first_resumes : {true, false}) {
    SCOPED_TRACE(first_resumes ? "first run with --resume" : "first run without --resume");
    TempDir dir;
    const std::string manifest_path = dir.File("manifest.json");
    // Each range sleeps on one row, so that ranges finish one by one.
    std::vector<std::string> args =
        Args("COPY (SELECT id, k, v, s FROM resumed WHERE {split} AND (id % 100 <> 50 OR "
             "SLEEP(0.6) = 0)) TO '" + dir.File("out/r.parquet") + "'",
             {"--split-by=k", "--splits=6", "--split-range=1..600", "--atomic",
              "--manifest=" + manifest_path});
    {
      std::vector<std::string> first_args = args;
      if (first_resumes) first_args.push_back("--resume");
      SpawnedRun first(first_args, dir.File("err"));
      ASSERT_TRUE(first.started());
      bool two_done = false;
      for (int attempt = 0; attempt < 1000 && first.Running() && !two_done; ++attempt) {
        const json manifest = ReadJson(manifest_path);
        two_done = manifest.is_object() && manifest["parts"].size() >= 2;
        if (!two_done) std::this_thread::sleep_for(10ms);
      }
      ASSERT_TRUE(two_done) << ReadFile(dir.File("err"));
      first.Kill();
    }
    const json interrupted = ReadJson(manifest_path);
    ASSERT_TRUE(interrupted.is_object());
    EXPECT_EQ(interrupted["complete"], false);
    const size_t done = interrupted["parts"].size();
    ASSERT_LT(done, 6u);
    for (const std::string& part : Parts(dir.File("out"))) {
      EXPECT_TRUE(DuckDbReadError(dir.File("out/" + part)).empty()) << part;
    }
    std::vector<FileStamp> stamps;
    for (const json& part : interrupted["parts"]) stamps.push_back(StampOf(part["path"]));
    // The last listed part changes: the rerun must not trust it.
    const std::string changed = interrupted["parts"][done - 1]["path"];
    std::ofstream(changed, std::ios::app) << "x";

    args.push_back("--resume");
    const ProcessResult rerun = RunRowhaul(args);
    ASSERT_EQ(rerun.exit_status, 0) << rerun.err;
    for (size_t index = 0; index + 1 < done; ++index) {
      EXPECT_EQ(StampOf(interrupted["parts"][index]["path"]), stamps[index])
          << "copied again: " << interrupted["parts"][index]["path"];
    }
    EXPECT_TRUE(DuckDbReadError(changed).empty());
    const json finished = ReadJson(manifest_path);
    EXPECT_EQ(finished["complete"], true);
    EXPECT_EQ(finished["parts"].size(), 6u);
    EXPECT_EQ(finished["started"].is_string(), true);
    EXPECT_EQ(PartsChecks(dir.File("out/*.parquet")), ServerChecks(root, "resumed"));
  }
}

// A complete run's manifest for `table` (made by the test), 4 ranges of 100
// rows. Each test keeps a table of its own: the tests share one server and
// run at once.
struct KeptExport {
  std::string table;
  TempDir dir;
  std::vector<std::string> args;
  std::string manifest;
};

// With `sleeping`, each range sleeps half a second on one row.
void MakeKeptExport(KeptExport& kept, const std::vector<std::string>& more = {},
                    bool sleeping = false) {
  ASSERT_FALSE(kept.table.empty());
  kept.manifest = kept.dir.File("m.json");
  std::vector<std::string> options = {"--split-by=k", "--splits=4", "--split-range=1..400",
                                      "--manifest=" + kept.manifest};
  options.insert(options.end(), more.begin(), more.end());
  kept.args = Args("COPY (SELECT id, k, v, s, CAST(v AS DECIMAL(12,2)) AS d, "
                   "CAST('2024-01-01' + INTERVAL id DAY AS DATE) AS day FROM " + kept.table +
                       std::string(sleeping ? " WHERE {split} AND (id % 100 <> 50 OR "
                                              "SLEEP(0.5) = 0)"
                                            : "") +
                       ") TO '" + kept.dir.File("out/k.parquet") + "'",
                   options);
  const ProcessResult run = RunRowhaul(kept.args);
  ASSERT_EQ(run.exit_status, 0) << run.err;
}

// A resume whose options would change the parts' bytes or cuts is refused,
// naming what differs, and touches no part.
TEST(MysqlSplitTest, ResumeWithOtherFileSettingsIsRefused) {
  MariadbClient root;
  MakeTable(root, "kept_rwofsir", "INT", "SELECT seq, seq, seq, 'k' FROM seq_1_to_400");
  const struct {
    std::vector<std::string> first;  // more options of the complete run
    std::vector<std::string> resume;
    const char* differs;
  } cases[] = {
      {{}, {"--exact-types"}, "--exact-types"},
      {{}, {"--layout=compact"}, "--layout"},
      {{}, {"--compression=zstd"}, "--compression"},
      {{"--compression=zstd"}, {"--compression=zstd", "--compression-level=9"},
       "--compression-level"},
      {{}, {"--max-rows-per-file=30"}, "--max-rows-per-file"},
      {{}, {"--max-file-size=1MB"}, "--max-file-size"},
      {{"--consistent"}, {}, "--consistent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.differs);
    KeptExport kept;
    kept.table = "kept_rwofsir";
    MakeKeptExport(kept, c.first);
    std::vector<FileStamp> stamps;
    for (const std::string& part : Parts(kept.dir.File("out"))) {
      stamps.push_back(StampOf(kept.dir.File("out/" + part)));
    }
    const std::string manifest_before = ReadFile(kept.manifest);
    std::vector<std::string> args = kept.args;
    for (const std::string& option : c.first) {
      args.erase(std::find(args.begin(), args.end(), option));
    }
    args.insert(args.end(), c.resume.begin(), c.resume.end());
    args.push_back("--resume");
    const ProcessResult resumed = RunRowhaul(args);
    EXPECT_EQ(resumed.exit_status, 2);
    EXPECT_NE(resumed.err.find("manifest " + kept.manifest + " is of another export ("),
              std::string::npos)
        << resumed.err;
    EXPECT_NE(resumed.err.find(c.differs), std::string::npos) << resumed.err;
    EXPECT_EQ(ReadFile(kept.manifest), manifest_before);
    std::vector<FileStamp> after;
    for (const std::string& part : Parts(kept.dir.File("out"))) {
      after.push_back(StampOf(kept.dir.File("out/" + part)));
    }
    EXPECT_EQ(after, stamps);
  }
}

// A range copied again after the table's types changed would give parts of
// two schemas: the resumed run stops at it, naming the column.
TEST(MysqlSplitTest, ResumedPartsMustKeepTheSchema) {
  MariadbClient root;
  MakeTable(root, "kept_rpmkts", "INT", "SELECT seq, seq, seq, 'k' FROM seq_1_to_400");
  KeptExport kept;
  kept.table = "kept_rpmkts";
  MakeKeptExport(kept);
  std::ofstream(kept.dir.File("out/k-00002.parquet"), std::ios::app) << "x";
  ASSERT_TRUE(root.Exec({"ALTER TABLE split_db.kept_rpmkts MODIFY v DOUBLE"}));
  std::vector<std::string> args = kept.args;
  args.push_back("--resume");
  const ProcessResult resumed = RunRowhaul(args);
  EXPECT_EQ(resumed.exit_status, 2);
  EXPECT_NE(resumed.err.find("split range 2/4"), std::string::npos) << resumed.err;
  EXPECT_NE(resumed.err.find("the part's columns differ from those of the parts the manifest "
                             "lists: column 3 is v DOUBLE, not v INT64"),
            std::string::npos)
      << resumed.err;
  const json manifest = ReadJson(kept.manifest);
  EXPECT_EQ(manifest["complete"], false);
  EXPECT_EQ(manifest["parts"].size(), 3u);
}

// A listed path other than the part path the command computes for its
// range is never trusted, nor read: the range is copied again.
TEST(MysqlSplitTest, ListedPathMustBeTheRangesOwnPart) {
  MariadbClient root;
  MakeTable(root, "kept_lpmbtrop", "INT", "SELECT seq, seq, seq, 'k' FROM seq_1_to_400");
  KeptExport kept;
  kept.table = "kept_lpmbtrop";
  MakeKeptExport(kept);
  // A foreign file with the true size and digest of part 0, which is gone.
  const std::string part = kept.dir.File("out/k-00000.parquet");
  const std::string foreign = kept.dir.File("elsewhere.parquet");
  std::filesystem::copy_file(part, foreign);
  std::filesystem::remove(part);
  json manifest = ReadJson(kept.manifest);
  ASSERT_EQ(manifest["parts"][0]["path"], part);
  manifest["parts"][0]["path"] = foreign;
  std::ofstream(kept.manifest, std::ios::trunc) << manifest.dump(2);
  std::vector<std::string> args = kept.args;
  args.push_back("--resume");
  const ProcessResult resumed = RunRowhaul(args);
  ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
  const json finished = ReadJson(kept.manifest);
  EXPECT_EQ(finished["complete"], true);
  EXPECT_EQ(finished["parts"][0]["path"], part);
  EXPECT_TRUE(DuckDbReadError(part).empty());
  EXPECT_EQ(PartsChecks(kept.dir.File("out/*.parquet")), ServerChecks(root, "kept_lpmbtrop"));
}

// A listed part that became a FIFO is not hashed (which would wait for a
// writer for good): the range is copied again, and the FIFO, not the
// tool's to replace, stops the run within --timeout.
TEST(MysqlSplitTest, ListedPartThatIsAFifoIsNotRead) {
  MariadbClient root;
  MakeTable(root, "kept_lptiafinr", "INT", "SELECT seq, seq, seq, 'k' FROM seq_1_to_400");
  KeptExport kept;
  kept.table = "kept_lptiafinr";
  MakeKeptExport(kept);
  const std::string part = kept.dir.File("out/k-00001.parquet");
  std::filesystem::remove(part);
  ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
  std::vector<std::string> args = kept.args;
  args.push_back("--resume");
  args.push_back("--timeout=2s");
  SpawnedRun resumed(args, kept.dir.File("err"));
  ASSERT_TRUE(resumed.started());
  EXPECT_EQ(resumed.Wait(30s), 2) << ReadFile(kept.dir.File("err"));
  EXPECT_NE(ReadFile(kept.dir.File("err")).find(part), std::string::npos)
      << ReadFile(kept.dir.File("err"));
  const json manifest = ReadJson(kept.manifest);
  EXPECT_EQ(manifest["complete"], false);
  for (const json& listed : manifest["parts"]) EXPECT_NE(listed["path"], part);
}

// A resumed run first marks the manifest incomplete: killed while it
// copies a range again, it leaves no "complete" over a partial part.
TEST(MysqlSplitTest, ResumedRunMarksTheManifestIncompleteFirst) {
  MariadbClient root;
  MakeTable(root, "kept_rrmtmif", "INT", "SELECT seq, seq, seq, 'k' FROM seq_1_to_400");
  KeptExport kept;
  kept.table = "kept_rrmtmif";
  MakeKeptExport(kept, {}, true);
  std::ofstream(kept.dir.File("out/k-00002.parquet"), std::ios::app) << "x";
  std::vector<std::string> args = kept.args;
  args.push_back("--resume");
  SpawnedRun resumed(args, kept.dir.File("err"));
  ASSERT_TRUE(resumed.started());
  // Range 2 is being copied again (the table's name tells this run's
  // statement from those of other tests on the same server).
  ASSERT_TRUE(WaitForStatement(root, "FROM kept_rrmtmif", "User sleep"));
  const json during = ReadJson(kept.manifest);
  resumed.Kill();
  ASSERT_TRUE(during.is_object());
  EXPECT_EQ(during["complete"], false);
  EXPECT_EQ(during["parts"].size(), 3u);
  for (const json& part : during["parts"]) EXPECT_NE(part["range"], 2);
  EXPECT_EQ(ReadJson(kept.manifest)["complete"], false);
}

// A target path or a query that is not UTF-8 cannot be kept in a manifest
// (JSON text): refused before connecting, with a message, not an abort.
TEST(MysqlSplitTest, ManifestOfTextThatIsNotUtf8IsRefused) {
  TempDir dir;
  const struct {
    std::string copy;
    const char* what;
  } cases[] = {
      {"COPY (SELECT 1 AS k) TO '" + dir.File("caf\xe9.parquet") + "'", "the target path"},
      {"COPY (SELECT 'caf\xe9' AS k) TO '" + dir.File("c.parquet") + "'", "the query"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult run = RunRowhaul(
        {"--driver=mysql", "--db=host=127.0.0.1 port=1 user=u", "--copy=" + c.copy,
         "--split-by=k", "--splits=2", "--manifest=" + dir.File("m.json")});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              std::string("panic: --manifest cannot record ") + c.what +
                  ": it holds bytes that are not UTF-8, and a manifest is JSON text");
  }
  EXPECT_TRUE(DirectoryNames(dir.path()).empty());
}

// Two runs of one manifest at once: the second stops before it connects,
// naming the first's pid, and truncates nothing.
TEST(MysqlSplitTest, SecondRunOfOneManifestStops) {
  MariadbClient root;
  MakeTable(root, "kept_srooms", "INT", "SELECT seq, seq, seq, 'k' FROM seq_1_to_400");
  TempDir dir;
  const std::string manifest = dir.File("m.json");
  const std::vector<std::string> args =
      Args("COPY (SELECT id, k, v, s FROM kept_srooms WHERE {split} AND (id % 100 <> 50 OR "
           "SLEEP(0.5) = 0)) TO '" + dir.File("out/k.parquet") + "'",
           {"--split-by=k", "--splits=4", "--split-range=1..400", "--manifest=" + manifest});
  SpawnedRun first(args, dir.File("err"));
  ASSERT_TRUE(first.started());
  std::string holder;
  for (int attempt = 0; attempt < 1000 && holder.empty(); ++attempt) {
    holder = ReadFile(manifest + ".lock");
    if (holder.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(holder.empty());
  holder.pop_back();  // the newline
  const ProcessResult second = RunRowhaul(args);
  EXPECT_EQ(second.exit_status, 2);
  EXPECT_EQ(second.err.substr(0, second.err.find('\n')),
            "panic: manifest " + manifest + " is in use by another run (pid " + holder +
                "); wait for it to end");
  ASSERT_EQ(first.Wait(60s), 0) << ReadFile(dir.File("err"));
  EXPECT_EQ(ReadJson(manifest)["complete"], true);
  EXPECT_EQ(PartsChecks(dir.File("out/*.parquet")), ServerChecks(root, "kept_srooms"));
  EXPECT_FALSE(std::filesystem::exists(manifest + ".lock"));
}

// The manifest's folder is made before copying, and a name near the file
// name limit works (its temporary name is longer).
TEST(MysqlSplitTest, ManifestFolderAndLongNames) {
  MariadbClient root;
  MakeTable(root, "kept_mfaln", "INT", "SELECT seq, seq, seq, 'k' FROM seq_1_to_400");
  for (const std::string& name : {std::string("meta/deeper/m.json"), std::string(250, 'm')}) {
    SCOPED_TRACE(name.substr(0, 20));
    TempDir dir;
    const ProcessResult run = RunRowhaul(
        Args("COPY (SELECT * FROM kept_mfaln) TO '" + dir.File("out/k.parquet") + "'",
             {"--split-by=k", "--splits=3", "--manifest=" + dir.File(name)}));
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(ReadJson(dir.File(name))["complete"], true);
  }
}

// A terminating signal while the manifest is being written leaves no
// temporary file of it, also without --atomic. The run is stopped while
// the temporary file exists, so that the signal lands there.
TEST(MysqlSplitTest, SignalLeavesNoManifestTemporaryFile) {
  MariadbClient root;
  MakeTable(root, "many", "INT", "SELECT seq, seq, seq, 'm' FROM seq_1_to_300");
  TempDir dir;
  SpawnedRun run(Args("COPY (SELECT * FROM many) TO '" + dir.File("out/m.parquet") + "'",
                      {"--split-by=k", "--splits=5000", "--split-range=1..5000",
                       "--manifest=" + dir.File("meta/m.json")}),
                 dir.File("err"));
  ASSERT_TRUE(run.started());
  auto temporary_exists = [&dir] {
    if (!std::filesystem::exists(dir.File("meta"))) return false;
    for (const std::string& name : DirectoryNames(dir.File("meta"))) {
      if (name.find(".tmp-") != std::string::npos) return true;
    }
    return false;
  };
  bool caught = false;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!caught && run.Running() && std::chrono::steady_clock::now() < deadline) {
    if (!temporary_exists()) continue;
    kill(run.pid(), SIGSTOP);
    int stopped = 0;
    waitpid(run.pid(), &stopped, WUNTRACED);
    caught = temporary_exists();
    if (!caught) kill(run.pid(), SIGCONT);
  }
  ASSERT_TRUE(caught) << ReadFile(dir.File("err"));
  kill(run.pid(), SIGTERM);
  kill(run.pid(), SIGCONT);
  EXPECT_EQ(run.Wait(30s), -1);  // ended by the signal
  for (const std::string& name : DirectoryNames(dir.File("meta"))) {
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  }
}

// Many ranges cost time linear in their count: the manifest keeps the
// columns once and is written at most about once a second.
TEST(MysqlSplitTest, ManyRangesWithAManifestStayCheap) {
  MariadbClient root;
  std::string columns;
  std::string values;
  for (int index = 0; index < 40; ++index) {
    columns += ", c" + std::to_string(index) + " INT";
    values += ", seq";
  }
  ASSERT_TRUE(root.Exec({"CREATE DATABASE IF NOT EXISTS split_db", "USE split_db",
                         "CREATE OR REPLACE TABLE wide (k INT PRIMARY KEY" + columns + ")",
                         "INSERT INTO wide SELECT seq" + values + " FROM seq_1_to_2000"}));
  TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run = RunRowhaul(
      Args("COPY (SELECT * FROM wide) TO '" + dir.File("out/w.parquet") + "'",
           {"--split-by=k", "--splits=2000", "--split-range=1..2000", "--jobs=2",
            "--manifest=" + dir.File("m.json"), "--resume"}));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_LT(elapsed, 120s);
  const json manifest = ReadJson(dir.File("m.json"));
  EXPECT_EQ(manifest["parts"].size(), 2000u);
  EXPECT_EQ(manifest["columns"].size(), 41u);
  EXPECT_LT(ReadFile(dir.File("m.json")).size(), 2000u * 400);
}

// Rows a writer commits while the ranges run: with --consistent no range
// sees them; without, the ranges that start later do, which shows that the
// writer's rows land where the copy could see them.
TEST(MysqlSplitTest, ConsistentRunSeesNoRowOfAConcurrentWriter) {
  MariadbClient root;
  for (const bool consistent : {false, true}) {
    SCOPED_TRACE(consistent ? "consistent" : "not consistent");
    MakeTable(root, "written", "INT", "SELECT seq, seq, seq, 'w' FROM seq_1_to_400");
    TempDir dir;
    std::vector<std::string> more = {"--split-by=k", "--splits=4", "--split-range=1..400",
                                     "--jobs=2"};
    if (consistent) more.push_back("--consistent");
    SpawnedRun run(Args("COPY (SELECT id, k, v, s FROM written WHERE {split} AND "
                        "(id % 100 <> 1 OR SLEEP(1) = 0)) TO '" +
                            dir.File("out/w.parquet") + "'",
                        more),
                   dir.File("err"));
    ASSERT_TRUE(run.started());
    // The first two ranges sleep; the last two start after the insert.
    ASSERT_TRUE(WaitForStatement(root, "FROM written", "User sleep", 2));
    ASSERT_TRUE(root.Exec({"INSERT INTO split_db.written SELECT 1000 + seq, 250 + seq, 0, 'new' "
                           "FROM seq_1_to_100"}));
    ASSERT_EQ(run.Wait(60s), 0) << ReadFile(dir.File("err"));
    const std::vector<std::string> got = PartsChecks(dir.File("out/*.parquet"));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], consistent ? "400" : "500");
  }
}

// A column whose name holds quotes and SQL splits the copy like any other:
// the name only ever names the column.
TEST(MysqlSplitTest, OddColumnNameIsOnlyAName) {
  MariadbClient root;
  ASSERT_TRUE(root.Exec({"CREATE DATABASE IF NOT EXISTS split_db", "USE split_db",
                         "CREATE OR REPLACE TABLE split_db.odd (id INT PRIMARY KEY, "
                         "`k``; DROP TABLE odd; -- \"x\"` INT, v BIGINT, s VARCHAR(9))",
                         "INSERT INTO split_db.odd SELECT seq, seq, seq, 'o' FROM seq_1_to_300"}));
  TempDir dir;
  const ProcessResult run = RunRowhaul(
      Args("COPY (SELECT * FROM odd) TO '" + dir.File("out/odd.parquet") + "'",
           {"--split-by=k`; DROP TABLE odd; -- \"x\"", "--splits=3"}));
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(Parts(dir.File("out")).size(), 3u);
  const json read = QueryDuckDb("SELECT count(*)::VARCHAR, sum(id)::VARCHAR FROM read_parquet('" +
                                dir.File("out/*.parquet") + "')");
  ASSERT_FALSE(read.is_null());
  EXPECT_EQ(read["rows"][0], json::parse(R"(["300", "45150"])"));
  EXPECT_EQ(root.Query("SELECT COUNT(*) FROM split_db.odd")[0][0], "300");
}

// A rerun into the same folder with another part size, or fewer ranges,
// leaves only its own files: a reader of the folder sees each row once.
TEST(MysqlSplitTest, RerunWithAnotherLayoutLeavesNoStaleFiles) {
  MariadbClient root;
  MakeTable(root, "layout", "INT", "SELECT seq, seq, seq, 'y' FROM seq_1_to_300");
  TempDir dir;
  const std::string copy = "COPY (SELECT * FROM layout) TO '" + dir.File("out/l.parquet") + "'";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> parts;
  } runs[] = {
      {{"--splits=3"}, {"l-00000.parquet", "l-00001.parquet", "l-00002.parquet"}},
      {{"--splits=2", "--max-rows-per-file=100"},
       {"l-00000-00000.parquet", "l-00000-00001.parquet", "l-00001-00000.parquet",
        "l-00001-00001.parquet"}},
      {{"--splits=2"}, {"l-00000.parquet", "l-00001.parquet"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args.front() + " " + run.args.back());
    std::vector<std::string> args = run.args;
    args.push_back("--split-by=k");
    const ProcessResult result = RunRowhaul(Args(copy, args));
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(Parts(dir.File("out")), run.parts);
    EXPECT_EQ(PartsChecks(dir.File("out/*.parquet")), ServerChecks(root, "layout"));
  }
}

// The range number of a part name "P-RRRRR..." (P one letter).
int RangeOfPart(const std::string& name) { return std::stoi(name.substr(2, 5)); }

// A rerun with fewer ranges and a row limit: the earlier run's higher
// ranges go too, whatever their own part numbers, with or without --atomic.
TEST(MysqlSplitTest, FewerRangesWithPartLimitsLeaveNoHigherRange) {
  MariadbClient root;
  MakeTable(root, "fewer", "INT", "SELECT seq, seq, seq, 'f' FROM seq_1_to_400");
  for (const bool atomic : {false, true}) {
    SCOPED_TRACE(atomic ? "atomic" : "direct");
    TempDir dir;
    const std::string copy =
        "COPY (SELECT * FROM fewer) TO '" + dir.File("out/p.parquet") + "'";
    for (const int splits : {8, 4, 2}) {
      SCOPED_TRACE(splits);
      std::vector<std::string> more = {
          "--split-by=k", "--splits=" + std::to_string(splits), "--max-rows-per-file=20"};
      if (atomic) more.push_back("--atomic");
      const ProcessResult run = RunRowhaul(Args(copy, more));
      ASSERT_EQ(run.exit_status, 0) << run.err;
      for (const std::string& part : Parts(dir.File("out"))) {
        EXPECT_LT(RangeOfPart(part), splits) << part;
      }
      EXPECT_EQ(PartsChecks(dir.File("out/*.parquet")), ServerChecks(root, "fewer"));
    }
  }
}

// Hidden names in `folder` that end in ".tmp" and start with `start`.
std::vector<std::string> TemporaryNames(const std::string& folder,
                                        const std::string& start) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(start) && name.ends_with(".tmp")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A run killed by SIGKILL cannot remove its temporary files; the next run
// of the same target removes exactly those of its pattern.
TEST(MysqlSplitTest, TemporaryFilesOfAKilledRunGoWithTheNextRun) {
  MariadbClient root;
  MakeTable(root, "killed", "INT", "SELECT seq, seq, seq * 2, 'k' FROM seq_1_to_600");
  TempDir dir;
  std::filesystem::create_directories(dir.File("out/.k-00002.parquet.qwerty.tmp"));
  for (const char* name : {".other.parquet.AbCdEf.tmp", ".k-00001.parquet.AbCdE.tmp"}) {
    std::ofstream(dir.File("out/") + name) << "not ours";
  }
  const std::vector<std::string> foreign = TemporaryNames(dir.File("out"), ".");
  const std::vector<std::string> args = Args(
      "COPY (SELECT id, k, v, s FROM killed WHERE {split} AND (id % 100 <> 50 OR "
      "SLEEP(0.4) = 0)) TO '" +
          dir.File("out/k.parquet") + "'",
      {"--split-by=k", "--splits=6", "--split-range=1..600", "--atomic"});
  {
    SpawnedRun first(args, dir.File("err"));
    ASSERT_TRUE(first.started());
    bool left = false;
    for (int attempt = 0; attempt < 3000 && first.Running() && !left; ++attempt) {
      left = TemporaryNames(dir.File("out"), ".").size() > foreign.size();
      if (!left) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(left) << ReadFile(dir.File("err"));
    first.Kill();
  }
  ASSERT_GT(TemporaryNames(dir.File("out"), ".").size(), foreign.size());

  const ProcessResult rerun = RunRowhaul(args);
  ASSERT_EQ(rerun.exit_status, 0) << rerun.err;
  EXPECT_EQ(TemporaryNames(dir.File("out"), "."), foreign);
  EXPECT_EQ(Parts(dir.File("out")).size(), 6u);
  EXPECT_EQ(PartsChecks(dir.File("out/*.parquet")), ServerChecks(root, "killed"));
}

// With --atomic a split copy's files replace an earlier run's all together
// or not at all: a range that fails after others completed leaves every
// earlier part as it was, and no new file beside them.
TEST(MysqlSplitTest, AtomicSetReplacesTheEarlierRunsTogetherOrNotAtAll) {
  MariadbClient root;
  MakeTable(root, "together", "INT", "SELECT seq, seq, seq, 't' FROM seq_1_to_400");
  ASSERT_TRUE(root.Exec({"CREATE OR REPLACE TABLE split_db.twice (k INT, x INT)",
                         "INSERT INTO split_db.twice VALUES (350, 1), (350, 2)"}));
  TempDir dir;
  const std::string target = dir.File("out/t.parquet");
  const ProcessResult first =
      RunRowhaul(Args("COPY (SELECT * FROM together) TO '" + target + "'",
                      {"--split-by=k", "--splits=4", "--atomic"}));
  ASSERT_EQ(first.exit_status, 0) << first.err;
  const std::vector<std::string> parts = Parts(dir.File("out"));
  ASSERT_EQ(parts.size(), 4u);
  std::vector<FileStamp> stamps;
  for (const std::string& part : parts)
    stamps.push_back(StampOf(dir.File("out/" + part)));

  // Ranges 0 to 2 complete first (one job); range 3 meets k = 350.
  const ProcessResult failed = RunRowhaul(
      Args("COPY (SELECT id, k, v, (SELECT x FROM twice WHERE twice.k = together.k) AS s "
           "FROM together WHERE {split}) TO '" +
               target + "'",
           {"--split-by=k", "--splits=4", "--atomic", "--jobs=1"}));
  EXPECT_EQ(failed.exit_status, 2) << failed.err;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("out"))) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, parts);
  for (size_t index = 0; index < parts.size(); ++index) {
    EXPECT_EQ(StampOf(dir.File("out/" + parts[index])), stamps[index]) << parts[index];
  }

  const ProcessResult fewer =
      RunRowhaul(Args("COPY (SELECT * FROM together) TO '" + target + "'",
                      {"--split-by=k", "--splits=2", "--atomic"}));
  ASSERT_EQ(fewer.exit_status, 0) << fewer.err;
  EXPECT_EQ(Parts(dir.File("out")),
            (std::vector<std::string>{"t-00000.parquet", "t-00001.parquet"}));
  EXPECT_EQ(PartsChecks(dir.File("out/*.parquet")), ServerChecks(root, "together"));
}

// CPU seconds of the rowhaul process for a split copy of `splits` ranges.
double CpuSecondsOfSplitRun(const std::string& table, int splits) {
  TempDir dir;
  struct rusage before, after;
  getrusage(RUSAGE_CHILDREN, &before);
  const ProcessResult run = RunRowhaul(Args(
      "COPY (SELECT * FROM " + table + ") TO '" + dir.File("out/s.parquet") + "'",
      {"--split-by=k", "--splits=" + std::to_string(splits), "--split-range=1..100000"}));
  getrusage(RUSAGE_CHILDREN, &after);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(Parts(dir.File("out")).size(), static_cast<size_t>(splits));
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
         seconds(before.ru_stime);
}

// Twelve times the ranges cost about twelve times as much, not 144 times
// (each range once read the whole folder of parts as it completed); the
// bound allows twice the proportional cost.
TEST(MysqlSplitTest, ManyRangesCostInProportionToTheirNumber) {
  MariadbClient root;
  MakeTable(root, "tiny", "INT", "SELECT seq, seq * 997, seq, 't' FROM seq_1_to_10");
  const double few = CpuSecondsOfSplitRun("tiny", 500);
  const double many = CpuSecondsOfSplitRun("tiny", 6000);
  EXPECT_LT(many, 24 * std::max(few, 0.05))
      << "500 ranges: " << few << " s, 6000: " << many;
}

TEST(MysqlSplitTest, FailingRangeStopsTheRunAndIsNamed) {
  MariadbClient root;
  MakeTable(root, "failing", "INT", "SELECT seq, seq, seq, 'f' FROM seq_1_to_400");
  ASSERT_TRUE(root.Exec({"CREATE OR REPLACE TABLE split_db.dup (k INT, x INT)",
                         "INSERT INTO split_db.dup VALUES (350, 1), (350, 2)"}));
  TempDir dir;
  const ProcessResult run = RunRowhaul(
      Args("COPY (SELECT id, k, (SELECT x FROM dup WHERE dup.k = failing.k) AS x FROM failing "
           "WHERE {split}) TO '" + dir.File("out/f.parquet") + "'",
           {"--split-by=k", "--splits=4", "--jobs=2", "--manifest=" + dir.File("m.json")}));
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.err.find("panic: split range 3/4 (`k` >= 301): Error 1242 (21000): Subquery "
                         "returns more than 1 row"),
            std::string::npos)
      << run.err;
  // A failed run's manifest is incomplete and lists only whole ranges, for
  // a rerun with --resume.
  const json manifest = ReadJson(dir.File("m.json"));
  ASSERT_TRUE(manifest.is_object());
  EXPECT_EQ(manifest["complete"], false);
  for (const json& part : manifest["parts"]) EXPECT_NE(part["range"], 3);
}

// --progress names each range with its statement's number.
TEST(MysqlSplitTest, ProgressNamesStatementAndRange) {
  MariadbClient root;
  MakeTable(root, "progress", "INT", "SELECT seq, seq, seq, 'p' FROM seq_1_to_300");
  TempDir dir;
  const ProcessResult run = RunRowhaul(
      Args(";COPY (SELECT * FROM progress) TO '" + dir.File("out/p.parquet") + "'",
           {"--split-by=k", "--splits=3", "--progress"}));
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (int range = 0; range < 3; ++range) {
    const std::string done = "copy 2, range " + std::to_string(range) + "/3 done: \"" +
                             dir.File("out/p-0000" + std::to_string(range) + ".parquet") +
                             "\", 100 rows, ";
    EXPECT_NE(run.err.find(done), std::string::npos) << done << "\n" << run.err;
  }
  EXPECT_EQ(run.err.find("copy 0"), std::string::npos) << run.err;
}

TEST(MysqlSplitTest, OptionErrors) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--splits=4"}, "invalid value \"4\" for --splits: needs --split-by=COLUMN"},
      {{"--split-by=k"}, "invalid value \"k\" for --split-by: needs --splits=N, the range count"},
      {{"--split-by=k", "--splits=0"},
       "invalid value \"0\" for --splits: want a whole number from 1 to 99999"},
      {{"--split-by=", "--splits=2"}, "invalid value \"\" for --split-by: want a column name"},
      {{"--split-by=k ", "--splits=2"},
       "invalid value \"k \" for --split-by: a column name cannot end with a space"},
      {{"--split-by=k", "--splits=2", "--split-range=5"},
       "invalid value \"5\" for --split-range: want LOW..HIGH, such as 1..1000000 or "
       "2024-01-01..2024-12-31"},
      {{"--split-by=k", "--splits=2", "--split-range=9..2"},
       "invalid value \"9..2\" for --split-range: LOW must not be above HIGH"},
      {{"--split-by=k", "--splits=2", "--split-range=1..2024-01-01"},
       "invalid value \"1..2024-01-01\" for --split-range: LOW and HIGH must be of one kind"},
      {{"--split-by=k", "--splits=2", "--split-range=2024-02-30..2024-03-01"},
       "invalid value \"2024-02-30..2024-03-01\" for --split-range: not a calendar date"},
      {{"--split-by=k", "--splits=2", "--slice=2/2", "--split-range=1..9"},
       "invalid value \"2/2\" for --slice: want I/N with 0 <= I < N <= --splits, such as 0/4"},
      {{"--split-by=k", "--splits=2", "--slice=0/3", "--split-range=1..9"},
       "invalid value \"0/3\" for --slice: want I/N with 0 <= I < N <= --splits, such as 0/4"},
      {{"--split-by=k", "--splits=2", "--slice=0/2"},
       "invalid value \"0/2\" for --slice: needs --split-range=LOW..HIGH, so that every "
       "process cuts the same ranges"},
      {{"--resume"}, "invalid value \"true\" for --resume: needs --manifest=PATH, where "
                     "progress is kept"},
      {{"--manifest=m.json"}, "invalid value \"m.json\" for --manifest: needs --split-by=COLUMN"},
      {{"--split-by=k", "--splits=2", "--copy=COPY (SELECT 2) TO '/tmp/b.parquet'"},
       "invalid value \"k\" for --split-by: splits one copy, and the copy list holds 2"},
      {{"--driver=dm", "--consistent"},
       "invalid value \"true\" for --consistent: the dm driver offers no consistent snapshot"},
      // What a manifest cannot be, refused before connecting.
      {{"--split-by=k", "--splits=2", "--manifest=/dev/null"},
       "--manifest /dev/null is a character device, not a regular file: a manifest replaces "
       "only a regular file"},
      {{"--split-by=k", "--splits=2", "--manifest=/tmp/./a-00001.parquet"},
       "--manifest /tmp/./a-00001.parquet is /tmp/a-00001.parquet, a file the copy writes; "
       "name another file"},
      {{"--split-by=k", "--splits=2", "--manifest=/tmp/m.json", "--consistent", "--resume"},
       "invalid value \"true\" for --resume: a --consistent run cannot be resumed, since the "
       "ranges copied again would read another snapshot than the parts kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"--driver=mysql", "--db=host=127.0.0.1 port=1 user=u",
                                      "--copy=COPY (SELECT 1) TO '/tmp/a.parquet'"};
    for (const std::string& arg : c.args) {
      if (arg.starts_with("--driver=")) {
        args[0] = arg;
      } else if (arg.starts_with("--copy=")) {
        args[2].append(";").append(std::string_view(arg).substr(7));
      } else {
        args.push_back(arg);
      }
    }
    const ProcessResult run = RunRowhaul(args);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("panic: ") + c.message);
  }
}

}  // namespace
}  // namespace rowhaul::testing
