/*
 * Rows of text go through a Writer into an in-memory file, and the tests then check the bytes it
 * produced. One route decodes the footer and indexes directly, which shows page sizes, row groups
 * and offsets; the other saves the bytes to a temporary directory and has DuckDB read values and
 * column metadata back. Rows are buffered by Write and converted in blocks at a flush, so much of
 * the file tests what depends on that timing: where flushes fall, which error is reported, and
 * whether the bytes stay the same on the caller, a private pool or a shared one. Stop must come
 * last, since it writes the footer.
 */
#include "parquet/writer/writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/little_endian.h"
#include "parquet/file/types.h"
#include "parquet/writer/thread_pool.h"
#include "tests/parquet/thrift_reader_util.h"
#include "tests/parquet/writer_fixture_util.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/schema_description.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::parquet {
namespace {

using ::rowhaul::testing::QueryDuckDb;
using ::rowhaul::testing::ReadWithDuckDb;
using ::rowhaul::testing::TempDir;
using testing::CheckFileLayout;
using testing::DecodeFooter;
using testing::kNull;
using testing::MakeRow;
using testing::MakeSchema;
using testing::MemoryOutputFile;
using testing::TestColumn;

// The order matters to the tests: rows list their texts in this order, and metadata is looked up
// by position, so metadata[4] is the dictionary column "category". Only "id" is required; the
// other four accept kNull.
const TestColumn kMixedColumns[] = {
    {"id", PhysicalType::kInt64},
    {"small", PhysicalType::kInt32, /*optional=*/true},
    {"price", PhysicalType::kDouble, true},
    {"title", PhysicalType::kByteArray, true},
    {"category", PhysicalType::kByteArray, true, /*dictionary=*/true},
};

// The stream is a temporary that is destroyed at the end of its statement, so the file is flushed
// and closed before the path is returned and DuckDB opens it. Binary mode keeps the bytes from
// being altered by newline translation.
std::string WriteToFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Builds a DuckDB table function call to put after FROM, such as read_parquet('/tmp/a.parquet').
// The path goes in unescaped, so it must not contain a single quote. Passing "parquet_metadata"
// queries the file's metadata instead of its rows.
std::string ReadParquet(const std::string& path,
                        const char* function = "read_parquet") {
  std::string call = function;
  call.append("('").append(path).append("')");
  return call;
}

// Writes `rows` through a fresh writer into memory; fails the test on error.
std::string WriteAll(std::span<const TestColumn> columns,
                     const std::vector<std::vector<std::string>>& rows) {
  MemoryOutputFile file;
  auto writer = Writer::Create(MakeSchema(columns), &file);
  EXPECT_TRUE(writer.ok()) << writer.status().message();
  // EXPECT_TRUE records the failure but carries on, and the ASSERT macros cannot be used in a
  // function that returns a value, so this return keeps a failed Create from being dereferenced
  // below.
  if (!writer.ok()) return "";
  for (const auto& texts : rows) {
    const std::vector<Field> row = MakeRow(texts);
    const Status status = (*writer)->Write(row);
    EXPECT_TRUE(status.ok()) << status.message();
  }
  const Status status = (*writer)->Stop();
  EXPECT_TRUE(status.ok()) << status.message();
  return file.bytes();
}

// The rows mix the cases that are easily confused or lost: an empty text beside a NULL, the
// largest INT64, both ends of INT32, an exponent, quotes and a two-byte character. Each optional
// column has exactly one NULL, which the null counts below rely on.
TEST(WriterTest, MixedColumnsReadBackWithValuesNullsAndMetadata) {
  const std::vector<std::vector<std::string>> rows = {
      {"1", "10", "1.5", "pen", "office"},
      {"2", std::string(kNull), "-0.25", "", "office"},
      {"-3", "-7", std::string(kNull), "ink \"blue\"", std::string(kNull)},
      {"9223372036854775807", "2147483647", "1e3", "caf\xC3\xA9", "home"},
      {"5", "5", "0", std::string(kNull), "office"},
      {"6", "-2147483648", "2.5", "z", "garden"},
      {"7", "7", "7", "seven", "home"},
      {"8", "8", "8", "eight", ""},
      {"9", "9", "9", "nine", "home"},
      {"10", "10", "10", "ten", "office"},
  };
  TempDir dir;
  const std::string path = WriteToFile(dir.File("mixed.parquet"),
                                       WriteAll(kMixedColumns, rows));
  // Ten rows are converted in blocks of 3, 3, 3 and 1: four pages per chunk.
  EXPECT_EQ(CheckFileLayout(testing::ReadFileBytes(path)),
            std::vector<int>(5, 4));

  const nlohmann::json data = ReadWithDuckDb(path);
  ASSERT_FALSE(data.is_null());
  const std::vector<std::string> types = {"BIGINT", "INTEGER", "DOUBLE",
                                          "VARCHAR", "VARCHAR"};
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(data["columns"][i]["name"], kMixedColumns[i].name);
    EXPECT_EQ(data["columns"][i]["type"], types[i]);
  }
  // BIGINT values come back as JSON strings, while INTEGER and DOUBLE values are JSON numbers.
  // That is why "2" is quoted in the expected rows and -0.25 is not.
  ASSERT_EQ(data["rows"].size(), rows.size());
  EXPECT_EQ(data["rows"][1], nlohmann::json::parse(R"(["2", null, -0.25, "", "office"])"));
  EXPECT_EQ(data["rows"][2], nlohmann::json::parse(R"(["-3", -7, null, "ink \"blue\"", null])"));
  EXPECT_EQ(data["rows"][3], nlohmann::json::parse(
                                 "[\"9223372036854775807\", 2147483647, 1000, \"caf\xC3\xA9\", \"home\"]"));
  EXPECT_EQ(data["rows"][5][1], -2147483648LL);
  // An empty text in a dictionary column must stay an empty text; the NULL of the same column is
  // checked in row 2 above.
  EXPECT_EQ(data["rows"][7][4], "");

  const nlohmann::json& metadata = data["metadata"];
  ASSERT_EQ(metadata.size(), 5u);
  for (const nlohmann::json& chunk : metadata) {
    SCOPED_TRACE(chunk.dump());
    EXPECT_EQ(chunk["compression"], "SNAPPY");
    EXPECT_EQ(chunk["num_values"], "10");
    EXPECT_EQ(chunk["row_group_num_rows"], "10");
  }
  EXPECT_EQ(metadata[0]["encodings"], "RLE, BIT_PACKED, PLAIN");
  EXPECT_EQ(metadata[4]["encodings"],
            "RLE, BIT_PACKED, PLAIN, PLAIN_DICTIONARY, RLE_DICTIONARY");
  // Bounds follow the type of the column: -3 is the smallest id as a number, and 1e3 shows up as
  // 1000.0. NULLs are left out of them, but empty texts count, so the minimum of both title and
  // category is "".
  EXPECT_EQ(metadata[0]["stats_min"], "-3");
  EXPECT_EQ(metadata[0]["stats_max"], "9223372036854775807");
  EXPECT_EQ(metadata[1]["stats_null_count"], "1");
  EXPECT_EQ(metadata[1]["stats_min_value"], "-2147483648");
  EXPECT_EQ(metadata[2]["stats_min"], "-0.25");
  EXPECT_EQ(metadata[2]["stats_max"], "1000.0");
  EXPECT_EQ(metadata[3]["stats_min"], "");
  EXPECT_EQ(metadata[3]["stats_max"], "z");
  EXPECT_EQ(metadata[3]["stats_null_count"], "1");
  EXPECT_EQ(metadata[4]["stats_min"], "");
  EXPECT_EQ(metadata[4]["stats_max"], "office");
  // Just the dictionary column has a dictionary page; a plain text column such as "title" must not
  // claim one.
  EXPECT_FALSE(metadata[4]["dictionary_page_offset"].is_null());
  EXPECT_TRUE(metadata[3]["dictionary_page_offset"].is_null());
}

// Rows {"id":"1234567"} are 16 bytes long. The estimate is 9 from the first
// row on and is measured again at rows 3638 (13) and 3639 (15); the latter
// brings the buffered size to 4 x 8192, which flushes four blocks of 910.
TEST(WriterTest, FlushPointFollowsTheSizeEstimate) {
  const TestColumn columns[] = {{"id", PhysicalType::kInt64}};
  struct Case {
    int rows;
    std::vector<int> page_sizes;
  };
  // Counting rows from 0, 3638 rows at 9 bytes plus 13 and 15 make 32770, just past 32768, so the
  // size flush takes exactly 3640 rows. With 3639 rows the flush is left to Stop, which splits
  // them by the rounded-up quarter, 910, and leaves 909 for the last block. With 3641 rows the one
  // left over becomes a page of its own.
  const Case cases[] = {
      {3639, {910, 910, 910, 909}},
      {3640, {910, 910, 910, 910}},
      {3641, {910, 910, 910, 910, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::string bytes = WriteAll(
        columns, std::vector<std::vector<std::string>>(c.rows, {"1234567"}));
    const testing::ThriftValue footer = DecodeFooter(bytes);
    ASSERT_EQ(footer[4].list.size(), 1u);
    // Field 4 of a column chunk is the file offset of its offset index. That index lists the page
    // locations, and field 3 of each location is the index of the page's first row.
    size_t offset = static_cast<size_t>(footer[4].list[0][1].list[0][4].i);
    const testing::ThriftValue offset_index = testing::DecodeStruct(bytes, &offset);
    std::vector<int> page_sizes;
    for (const auto& location : offset_index[1].list) {
      page_sizes.push_back(static_cast<int>(location[3].i));
    }
    // Turns first-row indexes into page sizes in place. Going forwards is essential, because entry
    // i + 1 must still hold its row index when entry i is computed: 0, 910, 1820, 2730 becomes
    // 910, 910, 910 and an untouched 2730.
    for (size_t i = 0; i + 1 < page_sizes.size(); ++i) {
      page_sizes[i] = page_sizes[i + 1] - page_sizes[i];
    }
    // The last page has no successor, so its size comes from the row count: 3639 - 2730 = 909.
    // This works because the file has a single row group, as row indexes start again in each one.
    page_sizes.back() = c.rows - page_sizes.back();
    EXPECT_EQ(page_sizes, c.page_sizes);
  }
}

TEST(WriterTest, EmptyResultHasFooterWithoutRowGroups) {
  TempDir dir;
  const std::string bytes = WriteAll(kMixedColumns, {});
  const std::string path = WriteToFile(dir.File("empty.parquet"), bytes);
  // Twelve bytes are the least a file can have around its footer: the leading magic, the four-byte
  // footer length and the closing magic. The substr and the footer length read below depend on
  // them.
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(0, 4), "PAR1");
  const testing::ThriftValue footer = DecodeFooter(bytes);
  EXPECT_EQ(footer[1].i, 1);
  // The schema list holds the root element as well as the five columns, hence six.
  EXPECT_EQ(footer[2].list.size(), 6u);
  EXPECT_EQ(footer[3].i, 0);
  EXPECT_TRUE(footer[4].list.empty());
  // Nothing between the magic and the footer.
  const uint32_t footer_length = LoadLittleEndian<uint32_t>(bytes.data() + bytes.size() - 8);
  EXPECT_EQ(bytes.size(), 4 + footer_length + 8u);

  const nlohmann::json data = ReadWithDuckDb(path);
  ASSERT_FALSE(data.is_null());
  EXPECT_TRUE(data["rows"].empty());
  EXPECT_EQ(data["columns"].size(), 5u);
}

// A block without a single value has no minimum or maximum to store, but its null count must still
// be written. One row also gives one page per column, not four, and the dictionary column must be
// readable though no value ever entered its dictionary.
TEST(WriterTest, AllNullOptionalBlockAndSingleRow) {
  const TestColumn columns[] = {
      {"n", PhysicalType::kInt64, true},
      {"d", PhysicalType::kByteArray, true, true},
  };
  TempDir dir;
  const std::string path = WriteToFile(
      dir.File("nulls.parquet"),
      WriteAll(columns, {{std::string(kNull), std::string(kNull)}}));
  EXPECT_EQ(CheckFileLayout(testing::ReadFileBytes(path)),
            (std::vector<int>{1, 1}));
  const nlohmann::json data = ReadWithDuckDb(path);
  ASSERT_FALSE(data.is_null());
  EXPECT_EQ(data["rows"], nlohmann::json::parse("[[null, null]]"));
  for (const nlohmann::json& chunk : data["metadata"]) {
    EXPECT_EQ(chunk["stats_null_count"], "1");
    EXPECT_TRUE(chunk["stats_min"].is_null());
    EXPECT_TRUE(chunk["stats_max_value"].is_null());
  }
}

TEST(WriterTest, NullInRequiredColumnFailsAtOnce) {
  const TestColumn columns[] = {{"id", PhysicalType::kInt64},
                                {"order id", PhysicalType::kByteArray}};
  MemoryOutputFile file;
  auto writer = Writer::Create(MakeSchema(columns), &file);
  ASSERT_TRUE(writer.ok());
  const std::vector<std::string> texts = {"1", std::string(kNull)};
  const std::vector<Field> row = MakeRow(texts);
  // The NULL is reported by Write itself, unlike a conversion error, which waits for the flush.
  // The writer stays failed afterwards: Stop returns an error too and adds nothing after the
  // opening magic.
  EXPECT_EQ((*writer)->Write(row).message(),
            "NULL in column \"order id\", which the database reports as NOT NULL");
  EXPECT_FALSE((*writer)->Stop().ok());
  EXPECT_EQ(file.bytes(), "PAR1");
}

TEST(WriterTest, ConversionErrorOfEarliestFailingRowStopsTheFile) {
  const TestColumn columns[] = {{"a", PhysicalType::kInt64},
                                {"b", PhysicalType::kInt32},
                                {"t", PhysicalType::kByteArray, false, true}};
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    std::string error;
  };
  // Rows are the outer order and columns the inner one when errors compete. In the last case row 1
  // overflows INT32 in column b by one, and row 2 has a lone "-" in column a; the overflow wins
  // because its row is earlier, even though a comes before b.
  const Case cases[] = {
      {"empty text in INT64", {{"1", "1", "x"}, {"", "1", "y"}}, "EOF"},
      // Ten rows make blocks 0-2, 3-5, 6-8, 9: the bad row in block 1 wins
      // over the one in block 2, though block 2's column comes first.
      {"lowest block",
       {{"0", "0", "t"}, {"1", "1", "t"}, {"2", "2", "t"}, {"3", "3", "t"},
        {"4", "x", "t"}, {"5", "5", "t"}, {"6", "6", "t"}, {"", "7", "t"},
        {"8", "8", "t"}, {"9", "9", "t"}},
       "expected integer"},
      {"earlier row within a block",
       {{"0", "0", "t"}, {"1", "2147483648", "t"}, {"-", "2", "t"}},
       "integer overflow on token 2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A busy caller's first flush runs on the caller, its later ones mostly
    // in the pool; the error must not depend on where the blocks run.
    for (int flush = 0; flush < 3; ++flush) {
      SCOPED_TRACE(flush);
      MemoryOutputFile file;
      auto writer = Writer::Create(MakeSchema(columns), &file);
      ASSERT_TRUE(writer.ok());
      // Puts 20000 good rows per pass ahead of the bad ones, so the failing rows reach a later
      // flush. Block bounds may then fall elsewhere, but the expected error stays the same.
      for (int earlier = 0; earlier < flush; ++earlier) {
        for (int i = 0; i < 20000; ++i) {
          ASSERT_TRUE((*writer)->Write(MakeRow({"1", "1", "t"})).ok());
        }
      }
      for (const auto& texts : c.rows) {
        // Write accepts the malformed texts, since it only buffers them here; the error first
        // appears in the status of Stop.
        ASSERT_TRUE((*writer)->Write(MakeRow(texts)).ok());
      }
      EXPECT_EQ((*writer)->Stop().message(), c.error);
      if (flush == 0) {
        EXPECT_EQ(file.bytes(), "PAR1");
      }
    }
  }
}

TEST(WriterTest, FailedAppendEndsTheFileThere) {
  const TestColumn columns[] = {{"a", PhysicalType::kInt64},
                                {"t", PhysicalType::kByteArray, false, true}};
  // Appends: 0 magic, 1 dictionary page, 2 data page, 3 data page, 4 column
  // index, 5 column index, 6 offset index, 7 offset index, 8 footer,
  // 9 length, 10 magic.
  for (int fail_at : {0, 1, 2, 4, 7, 8, 10}) {
    SCOPED_TRACE(fail_at);
    MemoryOutputFile file(fail_at);
    auto writer = Writer::Create(MakeSchema(columns), &file);
    // The magic is appended by Create, so with fail_at 0 there is no writer at all and the status
    // has to be taken from the failed result.
    Status status = writer.ok() ? Status::Ok() : writer.status();
    if (writer.ok()) {
      ASSERT_TRUE((*writer)->Write(MakeRow({"1", "x"})).ok());
      status = (*writer)->Stop();
    }
    EXPECT_EQ(status.message(), "write /mem/out.parquet: No space left on device");
    // The failing append is counted as well, so fail_at + 1 means that nothing more was attempted
    // after it. A further append would leave bytes behind a gap.
    EXPECT_EQ(file.appends(), fail_at + 1);
  }
  // The same row without a failure confirms the numbering above: appends 0 to 10 make 11. If the
  // writer's order of appends changes, both the list and this count need updating.
  MemoryOutputFile file;
  auto writer = Writer::Create(MakeSchema(columns), &file);
  ASSERT_TRUE((*writer)->Write(MakeRow({"1", "x"})).ok());
  ASSERT_TRUE((*writer)->Stop().ok());
  EXPECT_EQ(file.appends(), 11);
}

// A schema read from its JSON description writes like one built from specs.
TEST(WriterTest, SchemaFromDescription) {
  // The adjacent raw strings join into one JSON document. In the second field, PLAIN_DICTIONARY
  // asks for a dictionary column and OPTIONAL allows the NULL written below; the encodings check
  // at the end shows that the first of these took effect.
  Result<FileSchema> schema = ReadSchemaDescription(
      R"({"Tag":"name=out","Fields":[)"
      R"({"Tag":"name=id, type=INT64, repetitiontype=REQUIRED"},)"
      R"({"Tag":"name=t, type=BYTE_ARRAY, convertedtype=UTF8, )"
      R"(encoding=PLAIN_DICTIONARY, repetitiontype=OPTIONAL"}]})");
  ASSERT_TRUE(schema.ok()) << schema.status().message();
  MemoryOutputFile file;
  auto writer = Writer::Create(std::move(schema).value(), &file);
  ASSERT_TRUE(writer.ok()) << writer.status().message();
  ASSERT_TRUE((*writer)->Write(MakeRow({"7", "x"})).ok());
  ASSERT_TRUE((*writer)->Write(MakeRow({"8", std::string(kNull)})).ok());
  ASSERT_TRUE((*writer)->Stop().ok());
  TempDir dir;
  const nlohmann::json data =
      ReadWithDuckDb(WriteToFile(dir.File("json.parquet"), file.bytes()));
  ASSERT_FALSE(data.is_null());
  EXPECT_EQ(data["rows"], nlohmann::json::parse(R"([["7", "x"], ["8", null]])"));
  EXPECT_EQ(data["metadata"][1]["encodings"],
            "RLE, BIT_PACKED, PLAIN, PLAIN_DICTIONARY, RLE_DICTIONARY");
}

// A copy that fails drops its writer without Stop, here after many flushes
// on the pool: the open row group's pages are dropped, the file stays
// without a footer, and nothing is left running.
TEST(WriterTest, DestroyedWithoutStopLeavesAnIncompleteFile) {
  // Declared outside the inner scope because the writer keeps a pointer to it: the file has to
  // outlive the writer's destructor, and its bytes are examined after that has run.
  MemoryOutputFile file;
  {
    auto writer = Writer::Create(MakeSchema(kMixedColumns), &file);
    ASSERT_TRUE(writer.ok());
    for (int i = 0; i < 200000; ++i) {
      const std::string id = std::to_string(i);
      ASSERT_TRUE((*writer)->Write(MakeRow({id, id, id, "t", "c"})).ok());
    }
    // Proves that data was still pending when the writer went away, so the bare magic found below
    // means the pages were dropped, not that there were none.
    EXPECT_GT((*writer)->BufferedBytes(), 0u);
  }
  EXPECT_EQ(file.bytes(), "PAR1");
}

TEST(WriterTest, FdOutputFileReportsTheSystemError) {
  // Descriptor -1 is never open, so the write fails with EBADF. The path is used for the message
  // and need not exist.
  FdOutputFile file(-1, "/some/out.parquet");
  EXPECT_EQ(file.Append("PAR1").message(),
            "write /some/out.parquet: Bad file descriptor");
}

// Many rows over many flushes: dictionary values are added block by block,
// so two runs give the same bytes, and the pages hold every value.
TEST(WriterTest, SameRowsGiveSameBytes) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 60000; ++i) {
    // 7919 and 3001 have no common factor, so any 3001 consecutive rows produce each category
    // once, in scattered order. This gives the dictionary 3001 distinct values whose order would
    // change if blocks were added out of turn.
    rows.push_back({std::to_string(i), std::to_string(i % 1000),
                    std::to_string(i) + ".5", std::string("title ") + std::to_string(i),
                    std::string("cat") + std::to_string((i * 7919) % 3001)});
  }
  const std::string first = WriteAll(kMixedColumns, rows);
  const std::string second = WriteAll(kMixedColumns, rows);
  // Comparing inside EXPECT_TRUE keeps gtest from printing two whole binary files when they
  // differ, as EXPECT_EQ would.
  EXPECT_TRUE(first == second);
  const std::vector<int> pages = CheckFileLayout(first);
  EXPECT_EQ(pages.size(), 5u);

  TempDir dir;
  const std::string path = WriteToFile(dir.File("many.parquet"), first);
  const nlohmann::json result = QueryDuckDb(
      "SELECT count(*), sum(id), sum(small), count(DISTINCT category), "
      "sum(length(title)) FROM " + ReadParquet(path));
  // The sums can be worked out by hand. Titles are 6 letters plus the digits of i: 360000 + 288890
  // = 648890. The small column repeats 0 to 999 sixty times: 60 x 499500 = 29970000.
  ASSERT_FALSE(result.is_null());
  EXPECT_EQ(result["rows"][0], nlohmann::json::parse(
                                   R"(["60000", "1799970000", "29970000", "3001", "648890"])"));
}

// A caller that waits for its rows converts flushes itself, a busy one hands
// them to the pool; the blocks and the dictionary order are the same.
TEST(WriterTest, SameBytesWhetherTheCallerWaitsOrNot) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 20000; ++i) {
    rows.push_back({std::to_string(i), i % 11 == 0 ? std::string(kNull) : std::to_string(i % 77),
                    std::to_string(i) + ".25", std::string("title ") + std::to_string(i),
                    std::string("cat") + std::to_string((i * 7919) % 501)});
  }
  const std::string busy = WriteAll(kMixedColumns, rows);

  MemoryOutputFile file;
  auto writer = Writer::Create(MakeSchema(kMixedColumns), &file);
  ASSERT_TRUE(writer.ok());
  for (size_t i = 0; i < rows.size(); ++i) {
    // The short sleeps make this caller look like one waiting for its rows, while the run above
    // never pauses. The data is identical, so any difference in bytes comes from where the flushes
    // ran.
    if (i % 300 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE((*writer)->Write(MakeRow(rows[i])).ok());
  }
  ASSERT_TRUE((*writer)->Stop().ok());
  EXPECT_TRUE(file.bytes() == busy);

  TempDir dir;
  const std::string path = WriteToFile(dir.File("waited.parquet"), file.bytes());
  const nlohmann::json result = QueryDuckDb(
      "SELECT count(*), sum(id), count(small), count(DISTINCT category) FROM " +
      ReadParquet(path));
  ASSERT_FALSE(result.is_null());
  // Every eleventh row from row 0 on has a NULL in "small", which is 1819 of 20000 and leaves
  // 18181 for count(small).
  EXPECT_EQ(result["rows"][0],
            nlohmann::json::parse(R"(["20000", "199990000", "18181", "501"])"));
}

// Writers on several threads may share one pool for their flushes: each
// file has the bytes it has with threads of its own, in either layout.
TEST(WriterTest, WritersSharingOnePoolWriteTheirOwnBytes) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 30000; ++i) {
    rows.push_back({std::to_string(i), std::to_string(i % 1000), std::to_string(i) + ".5",
                    std::string("title ") + std::to_string(i),
                    std::string("cat") + std::to_string((i * 7919) % 3001)});
  }
  // Reports failure as an empty string, because ASSERT macros do not fit a lambda that returns a
  // value. The skip argument gives each writer different rows, so pages that ended up in the wrong
  // file would change its bytes. The rows are shared by reference and only read.
  const auto write = [&rows](Layout layout, ThreadPool* threads, int skip) {
    MemoryOutputFile file;
    auto writer =
        Writer::Create(MakeSchema(kMixedColumns), &file,
                       {.compression = {}, .layout = layout, .threads = threads});
    if (!writer.ok()) return std::string();
    for (size_t i = static_cast<size_t>(skip); i < rows.size(); ++i) {
      if (!(*writer)->Write(MakeRow(rows[i])).ok()) return std::string();
    }
    if (!(*writer)->Stop().ok()) return std::string();
    return file.bytes();
  };
  for (const Layout layout : {Layout::kFixed, Layout::kCompact}) {
    SCOPED_TRACE(layout == Layout::kFixed ? "fixed" : "compact");
    constexpr int kWriters = 3;
    std::vector<std::string> alone;
    for (int writer = 0; writer < kWriters; ++writer) {
      alone.push_back(write(layout, nullptr, writer * 1000));
    }
    ThreadPool shared(2);
    // Sized before the threads start, so each thread assigns its own element and the vector never
    // reallocates under them; no lock is needed.
    std::vector<std::string> together(kWriters);
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kWriters; ++writer) {
      threads.emplace_back(
          [&, writer] { together[writer] = write(layout, &shared, writer * 1000); });
    }
    for (std::thread& thread : threads) thread.join();
    for (int writer = 0; writer < kWriters; ++writer) {
      // Without this check, two failed runs would both give an empty string and pass as equal.
      ASSERT_FALSE(alone[writer].empty());
      EXPECT_TRUE(together[writer] == alone[writer]) << writer;
    }
  }
}

// Wide incompressible text fills 128 MiB of pages, so the file gets a second
// row group.
TEST(WriterTest, LargeResultIsSplitIntoRowGroups) {
  // 8 x 8000 x 2200 is 140.8 million bytes, above 128 MiB (about 134.2 million) but well below
  // twice that, so exactly two row groups result. Changes to these numbers must keep the total in
  // that range.
  constexpr int kColumns = 8;
  constexpr int kValueBytes = 8000;
  constexpr int kRows = 2200;
  std::vector<TestColumn> columns;
  for (int c = 0; c < kColumns; ++c) {
    columns.push_back({std::string("c") + std::to_string(c), PhysicalType::kByteArray});
  }
  MemoryOutputFile file;
  auto writer = Writer::Create(MakeSchema(columns), &file);
  ASSERT_TRUE(writer.ok());
  // A xorshift generator with a fixed seed gives the same letters on each run. The seed must not
  // be zero, as the state would then stay zero and the pool would be a single repeated letter.
  uint64_t state = 88172645463325252ull;
  std::string pool(1 << 20, ' ');
  for (char& c : pool) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>('a' + state % 26);
  }
  std::vector<Field> row(kColumns);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      // Within a column, each row starts 8 x 997 = 7976 letters after the last, so neighbours
      // overlap by only 24 letters and compression finds little to remove. The modulus leaves room
      // for a full value at the end of the pool; without it substr could return a shorter one.
      const size_t start = (static_cast<size_t>(r) * kColumns + c) * 997 %
                           (pool.size() - kValueBytes);
      row[c] = Field::Bytes(std::string_view(pool).substr(start, kValueBytes));
    }
    ASSERT_TRUE((*writer)->Write(row).ok());
  }
  ASSERT_TRUE((*writer)->Stop().ok());
  const testing::ThriftValue footer = DecodeFooter(file.bytes());
  ASSERT_EQ(footer[4].list.size(), 2u);
  EXPECT_EQ(footer[3].i, kRows);
  CheckFileLayout(file.bytes());

  TempDir dir;
  const std::string path = WriteToFile(dir.File("wide.parquet"), file.bytes());
  const nlohmann::json result = QueryDuckDb(
      "SELECT count(*), sum(length(c0)), sum(length(c7)) FROM " +
      ReadParquet(path));
  ASSERT_FALSE(result.is_null());
  EXPECT_EQ(result["rows"][0], nlohmann::json::parse(R"(["2200", "17600000", "17600000"])"));
  // parquet_metadata gives one row per column chunk, so DISTINCT is needed to count row groups.
  // This checks that DuckDB sees the same two groups as the decoded footer.
  const nlohmann::json groups = QueryDuckDb(
      "SELECT DISTINCT row_group_id FROM " +
      ReadParquet(path, "parquet_metadata"));
  ASSERT_FALSE(groups.is_null());
  EXPECT_EQ(groups["rows"].size(), 2u);
}

}  // namespace
}  // namespace rowhaul::parquet
