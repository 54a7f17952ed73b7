/*
 * Runs CopyQueryToFile against a fake SQL server and checks the Parquet file, the returned status
 * and the step the copy had reached. A test queues a FakeResult in the server's query_outcomes,
 * runs the copy, then reads the file back through DuckDB or as raw bytes. Results are taken in the
 * order they were queued, one for a query, so each must be queued before the copy that uses it.
 * Other tests replace the file with a recording sink, look at the encoder's fields directly, or
 * check the text printed for a fatal stop.
 */
#include "app/copy/query_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/cli/fatal_stop.h"
#include "app/columns/text_row_encoder.h"
#include "sql/column_text.h"
#include "tests/sql/fake_driver.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

using testing::BytesValue;
using testing::ReadFile;
using testing::FakeResult;
using testing::IntValue;
using testing::NullValue;
using testing::TextValue;

// The stream is a temporary, so the file is flushed and closed by the time the function returns
// and a copy started next sees the full content. Binary mode keeps the bytes as given.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Gives each test a fake server, a database opened on it and a temporary directory. The driver is
// registered before the database is opened because Open finds it by the same name, "query_copy".
class QueryCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = testing::RegisterFakeDriver("query_copy");
    db_ = std::move(sql::Database::Open("query_copy", "")).value();
  }

  // Runs one copy; expects it to fail at `step` with `message`.
  void ExpectFailure(const std::string& path, CopyStep step, const std::string& message) {
    // Starts at a defined value, so the comparison below reads something set even if the copy
    // returns without storing a step.
    CopyStep failed_step = CopyStep::kQuery;
    const Status status = CopyQueryToFile(*db_, "q", path, &failed_step);
    EXPECT_EQ(status.message(), message);
    // Comparing the names rather than the enum values makes a failed check print readable steps.
    // The std::string on one side makes it a comparison of contents.
    EXPECT_EQ(CopyStepName(failed_step), std::string(CopyStepName(step)));
    // Once a connection has been made, exactly one must remain live, the idle one in the pool. If
    // the copy failed before connecting, none may exist.
    EXPECT_EQ(server_->connections_live, server_->connections_made > 0 ? 1 : 0)
        << "the result must be closed and its connection pooled";
  }

  // The test's handle on the fake server: it queues results here and reads back the query log and
  // connection counts. Members are destroyed in reverse order, so the database goes away while
  // this handle still holds the server.
  std::shared_ptr<testing::FakeServer> server_;
  std::unique_ptr<sql::Database> db_;
  testing::TempDir dir_;
};

TEST_F(QueryCopyTest, RowsReachTheFileWithNullsAndRepairedText) {
  sql::Value score;
  score.kind = sql::Value::Kind::kFloat64;
  score.float64_value = 1.5e-7;
  FakeResult result;
  result.columns = {{"id", "BIGINT", false},
                    {"name", "VARCHAR", true},
                    {"score", "DOUBLE", true},
                    {"n", "INT", true},
                    {"tag", "ENUM", true}};
  // The literal "a\xff" "b" is split because a hex escape takes every hex digit after it, and b is
  // one. The last tag, "\xe2\x82", is the start of a three-byte character cut short; its two bytes
  // are replaced one by one, which gives two U+FFFD in the file.
  result.rows = {
      {IntValue(1), TextValue(""), score, IntValue(-7), BytesValue("a\xff" "b")},
      {IntValue(2), NullValue(), NullValue(), NullValue(), NullValue()},
      {IntValue(3), TextValue("héllo 😀"), score, IntValue(2147483647),
       BytesValue("\xe2\x82")},
  };
  server_->query_outcomes.push_back(std::move(result));
  const std::string path = dir_.File("out.parquet");
  CopyStep step;
  const Status status = CopyQueryToFile(*db_, "SELECT everything", path, &step);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(server_->log, std::vector<std::string>{"1: SELECT everything"});
  EXPECT_EQ(server_->connections_live, 1);  // back in the pool

  const nlohmann::json file = testing::ReadWithDuckDb(path);
  ASSERT_FALSE(file.is_null());
  const nlohmann::json want_rows = nlohmann::json::parse(R"([
      ["1", "", 1.5e-7, -7, "a\ufffdb"],
      ["2", null, null, null, null],
      ["3", "héllo 😀", 1.5e-7, 2147483647, "\ufffd\ufffd"]])");
  EXPECT_EQ(file["rows"], want_rows);
  std::vector<std::string> types;
  for (const auto& column : file["columns"]) types.push_back(column["type"]);
  // ENUM has no type of its own in the file and reads back as VARCHAR, while INT reads back as
  // INTEGER.
  EXPECT_EQ(types, (std::vector<std::string>{"BIGINT", "VARCHAR", "DOUBLE", "INTEGER",
                                             "VARCHAR"}));
  // The first schema element is the root, and the copy names it after the target path.
  EXPECT_EQ(file["schema"][0]["name"], path);
}

TEST_F(QueryCopyTest, EmptyResultGivesAFileWithTheSchemaOnly) {
  FakeResult result;
  result.columns = {{"a", "INT", false}};
  server_->query_outcomes.push_back(std::move(result));
  const std::string path = dir_.File("empty.parquet");
  CopyStep step;
  ASSERT_TRUE(CopyQueryToFile(*db_, "q", path, &step).ok());
  const nlohmann::json file = testing::ReadWithDuckDb(path);
  ASSERT_FALSE(file.is_null());
  // The file must be complete and readable even though no row was ever written; the column is
  // still described in it.
  EXPECT_TRUE(file["rows"].empty());
  EXPECT_EQ(file["columns"][0]["name"], "a");
}

TEST_F(QueryCopyTest, InvalidUtf8InThePathIsRepairedInTheRootNameOnly) {
  FakeResult result;
  result.columns = {{"a", "INT", false}};
  result.rows = {{IntValue(5)}};
  server_->query_outcomes.push_back(std::move(result));
  // Three bytes here are not valid UTF-8: \xff, and the cut-off pair \xe2 \x82. Each becomes its
  // own U+FFFD in the root name, so three are expected below.
  const std::string path = dir_.File("r\xff\xe2\x82.parquet");
  CopyStep step;
  ASSERT_TRUE(CopyQueryToFile(*db_, "q", path, &step).ok());
  // The reader gets the file under a plain name; the file keeps the real one.
  const std::string readable = dir_.File("readable.parquet");
  ASSERT_EQ(::rename(path.c_str(), readable.c_str()), 0) << "no file at the real path";
  const nlohmann::json file = testing::ReadWithDuckDb(readable);
  ASSERT_FALSE(file.is_null());
  EXPECT_EQ(file["schema"][0]["name"], dir_.File("r\ufffd\ufffd\ufffd.parquet"));
  EXPECT_EQ(file["rows"], nlohmann::json::parse("[[5]]"));
}

// Both failures, a refused query and a schema that cannot be built, come before the target is
// opened. The earlier content would be gone if the copy truncated the file any sooner.
TEST_F(QueryCopyTest, FailuresBeforeTheFileLeaveItUntouched) {
  const std::string path = dir_.File("keep.parquet");
  WriteFile(path, "earlier content");

  FakeResult refused;
  refused.error = Status::Error("Error 1064 (42000): You have an error in your SQL syntax");
  server_->query_outcomes.push_back(std::move(refused));
  ExpectFailure(path, CopyStep::kQuery,
                "Error 1064 (42000): You have an error in your SQL syntax");
  EXPECT_EQ(ReadFile(path), "earlier content");

  FakeResult duplicate;
  // The query succeeds here, but two columns share the name id, so the copy stops while it builds
  // the schema.
  duplicate.columns = {{"id", "INT", false}, {"id", "INT", false}};
  duplicate.rows = {{IntValue(1), IntValue(2)}};
  server_->query_outcomes.push_back(std::move(duplicate));
  CopyStep step;
  const Status status = CopyQueryToFile(*db_, "q", path, &step);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(step, CopyStep::kSchema);
  EXPECT_EQ(ReadFile(path), "earlier content");
}

TEST_F(QueryCopyTest, MissingDirectory) {
  // A result without columns or rows passes the query and schema steps, which lets the copy get as
  // far as creating the file.
  server_->query_outcomes.push_back(FakeResult{});
  const std::string path = dir_.File("no/such/dir.parquet");
  ExpectFailure(path, CopyStep::kCreateFile,
                "open " + path + ": No such file or directory");
  struct stat info;
  // The copy must not create missing parent directories, so even the topmost one is still absent.
  EXPECT_NE(stat(dir_.File("no").c_str(), &info), 0);
}

TEST_F(QueryCopyTest, FailuresWhileRowsStreamLeaveAFileWithoutFooter) {
  sql::Value structured;
  structured.kind = sql::Value::Kind::kUnsupported;
  structured.type_name = "geometry";
  struct Case {
    const char* name;
    sql::Value second_value;
    Status end_error;
    std::string want;
  };
  // The first two cases deliver both rows and then end with an error in place of a normal end. The
  // third ends normally, but its second row holds a value that cannot be scanned. In each, one
  // good row comes before the failure.
  const Case cases[] = {
      {"lost connection", IntValue(2), Status::BadConnection("invalid connection"),
       "invalid connection"},
      {"server error in mid-result", IntValue(2),
       Status::Error("Error 1317 (70100): Query execution was interrupted"),
       "Error 1317 (70100): Query execution was interrupted"},
      {"unsupported value", structured, Status::Ok(),
       "sql: Scan error on column index 0, name \"v\": unsupported Scan, storing "
       "driver.Value type geometry into type sql::RawBytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResult result;
    result.columns = {{"v", "BIGINT", false}};
    result.rows = {{IntValue(1)}, {c.second_value}};
    result.end_error = c.end_error;
    server_->query_outcomes.push_back(std::move(result));
    const std::string path = dir_.File("broken.parquet");
    CopyStep step;
    EXPECT_EQ(CopyQueryToFile(*db_, "q", path, &step).message(), c.want);
    EXPECT_EQ(step, CopyStep::kWriteRows);
    // The leading magic shows that the file had been started. The read error shows that it was not
    // completed, so a partial copy cannot pass for a whole one.
    EXPECT_EQ(ReadFile(path).substr(0, 4), "PAR1");
    EXPECT_NE(testing::DuckDbReadError(path), "");
    // Zero is accepted as well as one, which leaves room for a lost connection that does not go
    // back to the pool.
    EXPECT_LE(server_->connections_live, 1);
  }
}

// No copy runs here: a hand-filled StopPoint is formatted together with a status. The message
// comes first, then a blank line, the statement number, and the step and quoted target on indented
// lines.
TEST_F(QueryCopyTest, FatalStopTraceNamesTheCopyAndStep) {
  StopPoint where;
  where.step = CopyStepName(CopyStep::kCreateFile);
  where.copy_number = 3;
  where.target_path = "/x/y.parquet";
  EXPECT_EQ(FatalStopText(Status::Error("open /x/y.parquet: No such file or directory"),
                          where),
            "panic: open /x/y.parquet: No such file or directory\n\n"
            "rowhaul stopped in copy statement 3\n"
            "\tstep: create file\n"
            "\ttarget: \"/x/y.parquet\"\n");
}

TEST_F(QueryCopyTest, ManyRowsInSeveralPages) {
  FakeResult result;
  result.columns = {{"id", "BIGINT", false}, {"label", "ENUM", true}};
  constexpr int kRows = 50000;
  for (int i = 0; i < kRows; ++i) {
    // Every tenth label is null, starting at row 0, so the nulls fall on even ids only. That
    // leaves 45000 labels: 25000 "odd" and 20000 "even".
    result.rows.push_back({IntValue(i), i % 10 == 0 ? NullValue()
                                                    : TextValue(i % 2 ? "odd" : "even")});
  }
  server_->query_outcomes.push_back(std::move(result));
  const std::string path = dir_.File("many.parquet");
  CopyStep step;
  ASSERT_TRUE(CopyQueryToFile(*db_, "q", path, &step).ok());
  // The ids 0 to 49999 sum to 49999 * 50000 / 2 = 1249975000. The casts to VARCHAR make the
  // results JSON strings, as the expected row has them.
  const nlohmann::json summary = testing::QueryDuckDb(
      "SELECT count(*)::VARCHAR, sum(id)::VARCHAR, count(label)::VARCHAR, "
      "count(*) FILTER (WHERE label = 'odd')::VARCHAR FROM read_parquet('" + path + "')");
  ASSERT_FALSE(summary.is_null());
  EXPECT_EQ(summary["rows"][0], nlohmann::json::parse(R"(["50000", "1249975000", "45000", "25000"])"));
}

// Each byte that is not UTF-8 counts in the size estimate as its escape
// \ufffd, six bytes, as does '<' (\u003c): so the id column's pages, cut at
// the flush points, come out the same for both texts.
TEST_F(QueryCopyTest, SizeEstimateCountsBadBytesAsTheDatabaseSentThem) {
  // Fake values point at their bytes, which must outlive the copy.
  const std::string texts[2] = {std::string(40, '\xff'), std::string(40, '<')};
  std::string chunks[2];
  for (int variant = 0; variant < 2; ++variant) {
    FakeResult result;
    result.columns = {{"id", "BIGINT", false}, {"v", "VARBINARY", false}};
    for (int i = 0; i < 60000; ++i) {
      // Both variants hold 40 bytes that count as 240 in the estimate, and the ids are the same,
      // so only the bytes of v differ between the two files.
      result.rows.push_back({IntValue(i), BytesValue(texts[variant])});
    }
    server_->query_outcomes.push_back(std::move(result));
    const std::string path = dir_.File("estimate" + std::to_string(variant) + ".parquet");
    CopyStep step;
    ASSERT_TRUE(CopyQueryToFile(*db_, "q", path, &step).ok());
    const nlohmann::json chunk = testing::QueryDuckDb(
        "SELECT row_group_id, data_page_offset, total_compressed_size FROM "
        "parquet_metadata('" + path + "') WHERE column_id = 0");
    ASSERT_FALSE(chunk.is_null());
    // One row for column 0 means a single row group, so the one chunk cut out below covers the id
    // column for the whole file.
    ASSERT_EQ(chunk["rows"].size(), 1u);
    // Offset and size locate the id column's bytes in the file, starting at its first data page.
    // Both arrive as JSON strings, hence the conversion.
    const size_t offset = std::stoul(chunk["rows"][0][1].get<std::string>());
    const size_t size = std::stoul(chunk["rows"][0][2].get<std::string>());
    chunks[variant] = ReadFile(path).substr(offset, size);
  }
  // Two empty chunks would also compare equal, so this check gives the next one its meaning. That
  // one uses EXPECT_TRUE to keep binary pages out of the failure output.
  EXPECT_FALSE(chunks[0].empty());
  EXPECT_TRUE(chunks[0] == chunks[1]) << "the id pages differ";
}

// Numbers the backend holds typed reach number columns typed; the file must
// be the one their column texts give, down to the byte.
TEST_F(QueryCopyTest, TypedNumbersGiveTheFileTheirTextsGive) {
  // Builds a typed value: sets the kind, then lets the callback fill the field that belongs to
  // that kind.
  const auto number = [](sql::Value::Kind kind, auto set) {
    sql::Value value;
    value.kind = kind;
    set(value);
    return value;
  };
  const auto float64 = [&](double d) {
    return number(sql::Value::Kind::kFloat64, [d](sql::Value& v) { v.float64_value = d; });
  };
  const auto uint = [&](uint64_t u) {
    return number(sql::Value::Kind::kUint, [u](sql::Value& v) { v.uint_value = u; });
  };
  // An integer that carries its text as well. It must give the same file as a plain 42.
  sql::Value held_text = IntValue(42);
  held_text.bytes = "42";
  const double inf = std::numeric_limits<double>::infinity();
  // Columns: BIGINT, INT, DOUBLE, FLOAT (a text column), VARCHAR.
  const std::vector<std::vector<sql::Value>> typed_rows = {
      {IntValue(INT64_MIN), IntValue(INT32_MIN), float64(1.5e-7), float64(0.1), IntValue(5)},
      {uint(INT64_MAX), uint(7), float64(-0.0), float64(-1e300), uint(UINT64_MAX)},
      {held_text, NullValue(), float64(std::nan("")), NullValue(), NullValue()},
      {IntValue(0), IntValue(INT32_MAX), float64(inf), float64(5e-324), IntValue(-1)},
      {IntValue(-1), IntValue(-1), float64(-inf), float64(1e21), IntValue(1)},
      {IntValue(1), IntValue(1), float64(5e-324), float64(1e-5), IntValue(1)},
      {IntValue(2), IntValue(2), IntValue(9007199254740993), float64(2), IntValue(1)},
      {IntValue(3), IntValue(3), uint(UINT64_MAX), float64(3), IntValue(1)},
  };
  const std::vector<sql::ColumnInfo> columns = {{"big", "BIGINT", false},
                                                {"small", "INT", true},
                                                {"ratio", "DOUBLE", true},
                                                {"single", "FLOAT", true},
                                                {"label", "VARCHAR", true}};
  FakeResult typed;
  typed.columns = columns;
  typed.rows = typed_rows;
  FakeResult texts;
  texts.columns = columns;
  for (const std::vector<sql::Value>& row : typed_rows) {
    // The reference stays valid while the row is filled, because texts.rows does not grow again
    // until the next turn of the outer loop.
    std::vector<sql::Value>& text_row = texts.rows.emplace_back();
    for (const sql::Value& value : row) {
      std::string text;
      ASSERT_TRUE(sql::FormatColumnText(value, &text));
      // A fake value only points at its bytes, and the local text dies at the end of this turn, so
      // Keep hands the bytes to the result that uses them. Nulls stay nulls and their text is
      // dropped.
      text_row.push_back(value.kind == sql::Value::Kind::kNull
                             ? NullValue()
                             : TextValue(texts.Keep(std::move(text))));
    }
  }

  // The encoder hands the numbers over typed.
  server_->query_outcomes.push_back(typed);
  {
    // The block ends the rows and the encoder before the copies below start. This query uses up
    // the copy of typed queued just above; the moved one is left for the file.
    std::unique_ptr<sql::Rows> rows = std::move(db_->Query("q")).value();
    TextRowEncoder encoder(rows->ColumnTypes());
    ASSERT_TRUE(rows->Next());
    ASSERT_TRUE(encoder.Encode(*rows, 1).ok());
    using FieldKind = parquet::Field::Kind;
    std::vector<FieldKind> kinds;
    for (const parquet::Field& field : encoder.fields()) kinds.push_back(field.kind());
    // INT and BIGINT both travel as 64-bit integers. FLOAT and VARCHAR are text columns, so their
    // numbers are already turned into bytes here.
    EXPECT_EQ(kinds, (std::vector<FieldKind>{FieldKind::kInt64, FieldKind::kInt64,
                                             FieldKind::kDouble, FieldKind::kBytes,
                                             FieldKind::kBytes}));
  }

  // Both copies write to the same path on purpose: the path is stored in the file as the root
  // name, so two paths would give different bytes.
  const std::string path = dir_.File("numbers.parquet");
  std::string bytes[2];
  // The order matters: bytes[0] comes from the typed values and bytes[1] from their texts.
  server_->query_outcomes.push_back(std::move(typed));
  server_->query_outcomes.push_back(std::move(texts));
  for (std::string& file_bytes : bytes) {
    CopyStep step;
    const Status status = CopyQueryToFile(*db_, "q", path, &step);
    ASSERT_TRUE(status.ok()) << status.message();
    file_bytes = ReadFile(path);
  }
  EXPECT_TRUE(bytes[0] == bytes[1]) << "typed numbers changed the file";
  // The ratio column is cast to text because JSON has no numbers for nan and inf, and because the
  // text shows the sign of -0.0.
  const nlohmann::json read = testing::QueryDuckDb(
      "SELECT big::VARCHAR, small, ratio::VARCHAR, single, label FROM read_parquet('" + path +
      "')");
  ASSERT_FALSE(read.is_null());
  // A DOUBLE column rounds integers it cannot hold exactly: 9007199254740993 is 2^53 + 1 and reads
  // back as 9007199254740992, and the largest uint64 reads back as 2^64. The label column keeps
  // that same uint64 digit for digit, since it is stored as text.
  EXPECT_EQ(read["rows"], nlohmann::json::parse(R"([
      ["-9223372036854775808", -2147483648, "1.5e-07", "0.1", "5"],
      ["9223372036854775807", 7, "-0.0", "-1e+300", "18446744073709551615"],
      ["42", null, "nan", null, null],
      ["0", 2147483647, "inf", "5e-324", "-1"],
      ["-1", -1, "-inf", "1e+21", "1"],
      ["1", 1, "5e-324", "1e-05", "1"],
      ["2", 2, "9007199254740992.0", "2", "1"],
      ["3", 3, "1.8446744073709552e+19", "3", "1"]])"));
}

// A typed integer that its column cannot hold fails as its text does.
TEST_F(QueryCopyTest, TypedIntegersOutOfRangeFailAsTheirTexts) {
  sql::Value huge;
  huge.kind = sql::Value::Kind::kUint;
  huge.uint_value = uint64_t{1} << 63;
  // The INT cases are 2^40, far above the range, and -2^31 - 1, one below the smallest value. The
  // BIGINT case is 2^63, one above the largest.
  const struct Case {
    const char* type_name;
    sql::Value typed;
    const char* text;
  } cases[] = {
      {"INT", IntValue(int64_t{1} << 40), "1099511627776"},
      {"INT", IntValue(-(int64_t{1} << 31) - 1), "-2147483649"},
      {"BIGINT", huge, "9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type_name) + " " + c.text);
    // Index 0 is the typed value and index 1 its decimal text; the messages are stored in the same
    // order.
    const sql::Value values[2] = {c.typed, TextValue(c.text)};
    std::string messages[2];
    for (int variant = 0; variant < 2; ++variant) {
      FakeResult result;
      result.columns = {{"v", c.type_name, false}};
      result.rows = {{values[variant]}};
      server_->query_outcomes.push_back(std::move(result));
      CopyStep step;
      const std::string path = dir_.File("range.parquet");
      messages[variant] = CopyQueryToFile(*db_, "q", path, &step).message();
      // Values are converted when the rows are flushed, here at the end.
      EXPECT_EQ(step, CopyStep::kFinishFile);
    }
    // The text's message must quote the value. Without this check, two copies that both succeeded
    // would have equal, empty messages and pass.
    EXPECT_NE(messages[1].find(c.text), std::string::npos) << messages[1];
    EXPECT_EQ(messages[0], messages[1]);
  }
}

// A sink that keeps each call and each row as text, and can refuse the row
// at a given number.
class RecordingSink final : public RowSink {
 public:
  // The log is borrowed and must outlive the sink, which belongs to the copy and may be gone
  // before the test reads it.
  explicit RecordingSink(std::vector<std::string>* log, uint64_t refuse_row = 0)
      : log_(log), refuse_row_(refuse_row) {}
  Status Open() override {
    log_->push_back("open");
    return Status::Ok();
  }
  Status Write(std::span<const parquet::Field> row) override {
    // The count goes up before the comparison, so the first row is number 1 and a refuse_row of 0
    // never matches. A refused row is counted but not logged.
    if (++rows_ == refuse_row_) return Status::Error("sink full");
    std::string text = "row";
    for (const parquet::Field& field : row) {
      text += ' ';
      // Null is tested before the kind, so a null field is logged as NULL whatever its column.
      // Kinds other than integers and bytes show as "?".
      if (field.is_null())
        text += "NULL";
      else if (field.kind() == parquet::Field::Kind::kInt64)
        text += std::to_string(field.int64_value());
      else if (field.kind() == parquet::Field::Kind::kBytes)
        text += std::string(field.bytes());
      else
        text += "?";
    }
    log_->push_back(text);
    return Status::Ok();
  }
  Status Finish() override {
    log_->push_back("finish");
    // Reports one file with the number of rows received. The test finds this count again in the
    // copy's outcome.
    written_.push_back({"kept", rows_, 0, ""});
    return Status::Ok();
  }
  const std::vector<std::string>& paths() const override { return paths_; }
  const std::vector<WrittenFile>& written() const override { return written_; }
  uint64_t bytes_written() const override { return 0; }
  uint64_t bytes_buffered() const override { return 0; }

 private:
  std::vector<std::string>* log_;
  uint64_t refuse_row_;
  uint64_t rows_ = 0;
  std::vector<std::string> paths_;
  std::vector<WrittenFile> written_;
};

TEST_F(QueryCopyTest, RowsGoIntoTheSinkTheCopyIsGiven) {
  struct Case {
    const char* name;
    uint64_t refuse_row;  // 0: none
    bool refuse_to_make;  // the sink cannot be made
    std::vector<std::string> want_log;
    std::string want_error;  // empty: success
    CopyStep want_step;
  };
  // The expected logs fix the order of calls: the sink is made, opened, given the rows and
  // finished. After a refused row neither a further row nor "finish" may appear.
  const Case cases[] = {
      {"every row in order",
       0,
       false,
       {"made for " + dir_.File("t.parquet") + " with id,name", "open", "row 1 a",
        "row 2 NULL", "row 3 c", "finish"},
       "",
       CopyStep::kFinishFile},
      {"a refused row ends the copy unfinished",
       2,
       false,
       {"made for " + dir_.File("t.parquet") + " with id,name", "open", "row 1 a"},
       "sink full",
       CopyStep::kWriteRows},
      {"a sink that cannot be made", 0, true, {}, "no sink", CopyStep::kCreateFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResult result;
    result.columns = {{"id", "BIGINT", false}, {"name", "VARCHAR", true}};
    result.rows = {{IntValue(1), TextValue("a")},
                   {IntValue(2), NullValue()},
                   {IntValue(3), TextValue("c")}};
    server_->query_outcomes.push_back(std::move(result));
    std::vector<std::string> log;
    CopyOptions options;
    // The lambda captures the case and the log by reference, which holds because both outlive the
    // copy in this turn of the loop. The return type is spelled out because one path returns a
    // Status and the other a sink.
    options.make_sink = [&](const std::string& path, parquet::FileSchema schema,
                            const std::vector<parquet::ColumnSpec>&)
        -> Result<std::unique_ptr<RowSink>> {
      // Returns before anything is logged, which is why that case expects an empty log.
      if (c.refuse_to_make) return Status::Error("no sink");
      std::string names;
      for (const parquet::LeafColumn& leaf : schema.leaves) {
        names += (names.empty() ? "" : ",") + leaf.path.back();
      }
      log.push_back("made for " + path + " with " + names);
      return std::unique_ptr<RowSink>(
          std::make_unique<RecordingSink>(&log, c.refuse_row));
    };
    const std::string path = dir_.File("t.parquet");
    CopyStep step = CopyStep::kQuery;
    CopyOutcome outcome;
    const Status status = CopyQueryToFile(*db_, "q", path, &step, options, &outcome);
    EXPECT_EQ(status.message(), c.want_error);
    EXPECT_EQ(log, c.want_log);
    // After a success the step stays at the last one reached, kFinishFile. After a failure it
    // names the step that failed.
    EXPECT_EQ(step, c.want_step);
    struct stat info;
    EXPECT_NE(stat(path.c_str(), &info), 0) << "only the sink writes";
    if (status.ok()) {
      ASSERT_EQ(outcome.files.size(), 1u);
      EXPECT_EQ(outcome.files[0].rows, 3u);
    }
    EXPECT_LE(server_->connections_live, 1);
  }
}

}  // namespace
}  // namespace rowhaul::app
