// The compact layout through the whole writer: every file is read back by
// DuckDB with the same values as the fixed layout's file of the same rows,
// and its chunks use the encodings, pages and row groups the layout states.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "parquet/writer/writer.h"
#include "tests/parquet/thrift_reader_util.h"
#include "tests/parquet/writer_fixture_util.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::parquet {
namespace {

using ::rowhaul::testing::QueryDuckDb;
using ::rowhaul::testing::ReadWithDuckDb;
using ::rowhaul::testing::TempDir;
using testing::CheckFileLayout;
using testing::DecodeFooter;
using testing::DecodeStruct;
using testing::MakeSchema;
using testing::MemoryOutputFile;
using testing::TestColumn;
using testing::ThriftValue;

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Makes row `index` of a table.
using RowMaker =
    std::function<std::vector<Field>(int64_t index, std::vector<std::string>* texts)>;

std::string Write(std::span<const TestColumn> columns, int64_t num_rows,
                  const RowMaker& make, Layout layout) {
  MemoryOutputFile file;
  WriterSettings settings;
  settings.layout = layout;
  if (layout == Layout::kCompact) settings.compression = {CompressionCodec::kZstd, 3};
  auto writer = Writer::Create(MakeSchema(columns), &file, settings);
  EXPECT_TRUE(writer.ok()) << writer.status().message();
  if (!writer.ok()) return "";
  std::vector<std::string> texts;
  for (int64_t index = 0; index < num_rows; ++index) {
    texts.clear();
    const Status status = (*writer)->Write(make(index, &texts));
    if (!status.ok()) {
      ADD_FAILURE() << status.message();
      return "";
    }
  }
  const Status status = (*writer)->Stop();
  EXPECT_TRUE(status.ok()) << status.message();
  return file.bytes();
}

std::string Save(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.File(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The encodings the footer lists for each leaf of the first row group.
std::vector<std::vector<int64_t>> EncodingsOfFirstRowGroup(const std::string& bytes) {
  std::vector<std::vector<int64_t>> result;
  const ThriftValue footer = DecodeFooter(bytes);
  for (const ThriftValue& chunk : footer[4].list.at(0)[1].list) {
    std::vector<int64_t>& encodings = result.emplace_back();
    for (const ThriftValue& encoding : chunk[3][2].list) encodings.push_back(encoding.i);
  }
  return result;
}

std::string BigEndian8(int64_t value) {
  std::string bytes(8, '\0');
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  return bytes;
}

// One column for each path of the chunk encoder, NULLs and extremes among
// them. Rows cross several pages (20000 entries) and flush blocks.
TEST(WriterCompactTest, ReadsBackAsTheFixedLayoutWithTheStatedEncodings) {
  TestColumn plain{};
  plain.input = ValueInput::kPlain;
  auto column = [&](std::string name, PhysicalType type, bool optional) {
    TestColumn c = plain;
    c.name = std::move(name);
    c.type = type;
    c.optional = optional;
    return c;
  };
  TestColumn amount = column("amount", PhysicalType::kFixedLenByteArray, false);
  amount.type_length = 8;
  amount.logical = {
      .kind = ColumnLogicalType::Kind::kDecimal, .precision = 18, .scale = 2};
  TestColumn scanned{"scanned", PhysicalType::kInt64, /*optional=*/true};
  const std::vector<TestColumn> columns = {
      column("id", PhysicalType::kInt64, false),            // sequential: delta
      column("small", PhysicalType::kInt32, true),          // few values: dictionary
      column("wide", PhysicalType::kInt32, false),          // random: delta
      column("spiky", PhysicalType::kInt64, false),         // extremes: dictionary
      column("price", PhysicalType::kDouble, true),         // unique: PLAIN
      column("ratio", PhysicalType::kFloat, false),         // few values: dictionary
      column("title", PhysicalType::kByteArray, true),      // sorted keys: prefixes
      column("note", PhysicalType::kByteArray, false),      // random text: lengths
      column("category", PhysicalType::kByteArray, true),   // few values: dictionary
      column("constant", PhysicalType::kByteArray, false),  // one value: width 0
      amount,                                               // unique decimals: PLAIN
      column("empty", PhysicalType::kInt64, true),          // all NULL: no dictionary
      scanned,                                              // texts: delta
  };
  const RowMaker make = [](int64_t i, std::vector<std::string>* texts) {
    std::mt19937_64 random(static_cast<uint64_t>(i));
    texts->push_back("item-" + std::to_string(1000000 + i));
    std::string note(8 + random() % 24, ' ');
    for (char& c : note) c = static_cast<char>('a' + random() % 26);
    texts->push_back(note);
    texts->push_back(BigEndian8(i * 7 - 99999));
    texts->push_back(std::to_string(i * 3 - 5));
    const std::vector<std::string>& t = *texts;
    return std::vector<Field>{
        Field::Int64(i),
        i % 5 == 0 ? Field::Null() : Field::Int64(i % 7 - 3),
        Field::Int64(static_cast<int32_t>(random())),
        Field::Int64(i % 3 == 0   ? kInt64Min
                     : i % 3 == 1 ? kInt64Max
                                  : 0),
        i % 11 == 0 ? Field::Null() : Field::Double(static_cast<double>(i) / 100),
        Field::Float(i % 2 == 0 ? -0.0f : 2.5f),
        i % 13 == 0 ? Field::Null() : Field::Bytes(t[0]),
        Field::Bytes(t[1]),
        i % 4 == 0 ? Field::Null() : Field::Bytes(i % 3 == 0 ? "home" : "office"),
        Field::Bytes("same"),
        Field::Bytes(t[2]),
        Field::Null(),
        i % 9 == 0 ? Field::Null() : Field::Bytes(t[3]),
    };
  };
  constexpr int64_t kRows = 50000;
  const std::string fixed = Write(columns, kRows, make, Layout::kFixed);
  const std::string compact = Write(columns, kRows, make, Layout::kCompact);
  ASSERT_FALSE(compact.empty());
  CheckFileLayout(compact);
  EXPECT_LT(compact.size() * 2, fixed.size());

  TempDir dir;
  const nlohmann::json fixed_read = ReadWithDuckDb(Save(dir, "fixed.parquet", fixed));
  const nlohmann::json compact_read =
      ReadWithDuckDb(Save(dir, "compact.parquet", compact));
  ASSERT_FALSE(compact_read.is_null());
  EXPECT_EQ(compact_read["columns"], fixed_read["columns"]);
  ASSERT_EQ(compact_read["rows"].size(), static_cast<size_t>(kRows));
  EXPECT_TRUE(compact_read["rows"] == fixed_read["rows"]);

  constexpr int64_t kPlain = 0, kRle = 3, kDelta = 5, kLengths = 6, kPrefixes = 7,
                    kDict = 8;
  // RLE only where the pages carry definition levels (OPTIONAL leaves).
  const std::vector<std::vector<int64_t>> expected = {
      {kDelta},
      {kRle, kPlain, kDict},
      {kDelta},
      {kPlain, kDict},
      {kRle, kPlain},
      {kPlain, kDict},
      {kRle, kPrefixes},
      {kLengths},
      {kRle, kPlain, kDict},
      {kPlain, kDict},
      {kPlain},
      {kRle, kPlain},
      {kRle, kDelta},
  };
  const std::vector<std::vector<int64_t>> encodings = EncodingsOfFirstRowGroup(compact);
  ASSERT_EQ(encodings.size(), columns.size());
  for (size_t leaf = 0; leaf < columns.size(); ++leaf) {
    SCOPED_TRACE(columns[leaf].name);
    EXPECT_EQ(encodings[leaf], expected[leaf]);
  }
}

// Row groups close at 2^20 rows, and pages of small values at 20000
// entries, so that both stay useful to a reader that prunes or splits.
TEST(WriterCompactTest, RowGroupsAndPagesAreBoundedByRows) {
  const TestColumn columns[] = {
      {"id", PhysicalType::kInt64, false, false, {}, 0, ValueInput::kPlain}};
  constexpr int64_t kRows = (int64_t{1} << 20) + 3;
  const std::string bytes = Write(
      columns, kRows,
      [](int64_t i, auto*) { return std::vector<Field>{Field::Int64(i)}; },
      Layout::kCompact);
  const ThriftValue footer = DecodeFooter(bytes);
  ASSERT_EQ(footer[4].list.size(), 2u);
  EXPECT_EQ(footer[4].list[0][3].i, int64_t{1} << 20);
  EXPECT_EQ(footer[4].list[1][3].i, 3);
  const std::vector<int> pages = CheckFileLayout(bytes);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_GE(pages[0], (1 << 20) / 20000 + 1);

  TempDir dir;
  const std::string path = Save(dir, "rows.parquet", bytes);
  const nlohmann::json sums =
      QueryDuckDb("SELECT count(*)::VARCHAR, sum(id)::VARCHAR FROM '" + path + "'");
  ASSERT_FALSE(sums.is_null());
  EXPECT_EQ(sums["rows"][0][0], std::to_string(kRows));
  EXPECT_EQ(sums["rows"][0][1], std::to_string(kRows * (kRows - 1) / 2));
}

// A compact flush converts on the pool while the next rows buffer. Whether
// the conversion ends long before the next flush (a caller that waits for
// its rows) or the caller must wait for it, the flushes, the row groups (the
// first closing at its row limit while a flush is pending) and so the bytes
// are the same.
TEST(WriterCompactTest, SameBytesWhetherTheCallerWaitsForRowsOrNot) {
  const TestColumn columns[] = {
      {"id", PhysicalType::kInt64, false, false, {}, 0, ValueInput::kPlain},
      {"label", PhysicalType::kByteArray, true, false, {}, 0, ValueInput::kPlain}};
  constexpr int64_t kRows = (int64_t{1} << 20) + 300000;
  const auto write = [&](bool caller_waits) {
    const RowMaker make = [caller_waits](int64_t i, std::vector<std::string>* texts) {
      if (caller_waits && i % 200000 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      texts->push_back("label " + std::to_string(i * 7919 % 1000003) +
                       std::string(30, 'x'));
      return std::vector<Field>{Field::Int64(i),
                                i % 7 == 0 ? Field::Null() : Field::Bytes((*texts)[0])};
    };
    return Write(columns, kRows, make, Layout::kCompact);
  };
  const std::string busy = write(false);
  EXPECT_TRUE(write(true) == busy);
  const ThriftValue footer = DecodeFooter(busy);
  ASSERT_EQ(footer[4].list.size(), 2u);
  EXPECT_EQ(footer[4].list[0][3].i, int64_t{1} << 20);
  CheckFileLayout(busy);

  TempDir dir;
  const std::string path = Save(dir, "overlapped.parquet", busy);
  const nlohmann::json sums = QueryDuckDb(
      "SELECT count(*)::VARCHAR, sum(id)::VARCHAR, count(label)::VARCHAR FROM '" + path +
      "'");
  ASSERT_FALSE(sums.is_null());
  EXPECT_EQ(sums["rows"][0][0], std::to_string(kRows));
  EXPECT_EQ(sums["rows"][0][1], std::to_string(kRows * (kRows - 1) / 2));
  EXPECT_EQ(sums["rows"][0][2], std::to_string(kRows - (kRows + 6) / 7));
}

// A chunk that starts with a dictionary keeps it until the dictionary page
// would pass 1 MiB, then falls back for the rest of the row group.
TEST(WriterCompactTest, DictionaryFallsBackAtItsLimit) {
  const TestColumn columns[] = {{"word", PhysicalType::kByteArray}};
  constexpr int64_t kRepeated = 30000;
  const RowMaker make = [](int64_t i, std::vector<std::string>* texts) {
    // 100 repeated words first, then 60000 distinct 40-byte ones (2.4 MB)
    // that share their leading digits.
    texts->push_back(i < kRepeated ? "word " + std::to_string(i % 100)
                                   : std::to_string(i) + std::string(34, 'x'));
    return std::vector<Field>{Field::Bytes(texts->back())};
  };
  constexpr int64_t kRows = kRepeated + 60000;
  const std::string compact = Write(columns, kRows, make, Layout::kCompact);
  const std::string fixed = Write(columns, kRows, make, Layout::kFixed);
  const std::vector<std::vector<int64_t>> encodings = EncodingsOfFirstRowGroup(compact);
  ASSERT_EQ(encodings.size(), 1u);
  EXPECT_EQ(encodings[0], (std::vector<int64_t>{0, 8, 7}));  // PLAIN dict prefixes

  const ThriftValue footer = DecodeFooter(compact);
  const ThriftValue& meta = footer[4].list.at(0)[1].list.at(0)[3];
  ASSERT_TRUE(meta.Has(11)) << "no dictionary page";
  size_t offset = static_cast<size_t>(meta[11].i);
  const ThriftValue header = DecodeStruct(compact, &offset);
  EXPECT_EQ(header[1].i, 2);                 // DICTIONARY_PAGE
  EXPECT_LE(header[2].i, int64_t{1} << 20);  // its PLAIN body
  EXPECT_GT(header[2].i, (int64_t{1} << 20) - 64);

  TempDir dir;
  const nlohmann::json fixed_read = ReadWithDuckDb(Save(dir, "fixed.parquet", fixed));
  const nlohmann::json compact_read =
      ReadWithDuckDb(Save(dir, "compact.parquet", compact));
  ASSERT_FALSE(compact_read.is_null());
  EXPECT_TRUE(compact_read["rows"] == fixed_read["rows"]);
}

// The dictionary page of the first row group's chunk of `leaf`: its PLAIN
// body's size, or 0 when the chunk has none.
int64_t DictionaryPageBody(const std::string& bytes, size_t leaf) {
  const ThriftValue footer = DecodeFooter(bytes);
  const ThriftValue& meta = footer[4].list.at(0)[1].list.at(leaf)[3];
  if (!meta.Has(11)) return 0;
  size_t offset = static_cast<size_t>(meta[11].i);
  const ThriftValue header = DecodeStruct(bytes, &offset);
  EXPECT_EQ(header[1].i, 2);  // DICTIONARY_PAGE
  return header[2].i;
}

// A dictionary is judged on several pages, not on the first one alone, which
// pays for all of it: keys of a few thousand values in random order lose on
// page one (the whole dictionary plus 13-bit indices against delta) and win
// from the third page on. Keys repeating every 25000 rows never repeat
// within a 20000-row page, yet pay from the second, with a dictionary page
// past 1 MiB.
TEST(WriterCompactTest, DictionaryIsJudgedOverSeveralPages) {
  const TestColumn columns[] = {{"price_cents", PhysicalType::kInt64},
                                {"product", PhysicalType::kByteArray}};
  const RowMaker make = [](int64_t i, std::vector<std::string>* texts) {
    std::mt19937_64 order(static_cast<uint64_t>(i));
    std::mt19937_64 name(static_cast<uint64_t>(i % 25000));
    std::string product(40, ' ');
    for (char& c : product) c = static_cast<char>('a' + name() % 26);
    texts->push_back(product);
    return std::vector<Field>{
        Field::Int64(100 + static_cast<int64_t>(order() % 4900) * 97),
        Field::Bytes(texts->back())};
  };
  constexpr int64_t kRows = 100000;
  const std::string compact = Write(columns, kRows, make, Layout::kCompact);
  constexpr int64_t kPlain = 0, kDelta = 5, kLengths = 6, kDict = 8;
  struct Case {
    size_t leaf;
    std::vector<int64_t> encodings;
    int64_t min_dictionary_body, max_dictionary_body;
  };
  const Case cases[] = {
      {0, {kPlain, kDelta, kDict}, 4900 * 8, 4900 * 8},
      {1, {kPlain, kLengths, kDict}, (int64_t{1} << 20) + 1, 25000 * 44},
  };
  const std::vector<std::vector<int64_t>> encodings = EncodingsOfFirstRowGroup(compact);
  for (const Case& c : cases) {
    SCOPED_TRACE(columns[c.leaf].name);
    EXPECT_EQ(encodings.at(c.leaf), c.encodings);
    const int64_t body = DictionaryPageBody(compact, c.leaf);
    EXPECT_GE(body, c.min_dictionary_body);
    EXPECT_LE(body, c.max_dictionary_body);
  }
  EXPECT_EQ(Write(columns, kRows, make, Layout::kCompact), compact);

  TempDir dir;
  const std::string fixed = Write(columns, kRows, make, Layout::kFixed);
  const nlohmann::json fixed_read = ReadWithDuckDb(Save(dir, "fixed.parquet", fixed));
  const nlohmann::json compact_read =
      ReadWithDuckDb(Save(dir, "compact.parquet", compact));
  ASSERT_FALSE(compact_read.is_null());
  EXPECT_TRUE(compact_read["rows"] == fixed_read["rows"]);
}

// Past 1 MiB a dictionary keeps growing while each page pays for what it
// adds: here every 20000-row page adds 1500 new 40-byte words and repeats
// 1000 known ones, so the dictionary page passes 1 MiB and no page falls
// back.
TEST(WriterCompactTest, DictionaryGrowsPastOneMibWhilePagesPay) {
  const TestColumn columns[] = {{"word", PhysicalType::kByteArray}};
  const RowMaker make = [](int64_t i, std::vector<std::string>* texts) {
    const int64_t in_page = i % 20000;
    const int64_t word = in_page < 1500 ? 1000 + i : i % 1000;
    texts->push_back(std::to_string(word) + std::string(40, 'w'));
    return std::vector<Field>{Field::Bytes(texts->back())};
  };
  constexpr int64_t kRows = 400000;
  const std::string compact = Write(columns, kRows, make, Layout::kCompact);
  EXPECT_EQ(EncodingsOfFirstRowGroup(compact)[0], (std::vector<int64_t>{0, 8}));
  EXPECT_GT(DictionaryPageBody(compact, 0), int64_t{1} << 20);
  EXPECT_LE(DictionaryPageBody(compact, 0), int64_t{8} << 20);
}

// The deprecated Statistics.min and max promise signed order, which byte
// strings do not keep ("żółw" sorts after "abc" unsigned, before it
// signed): the compact layout leaves them out for BYTE_ARRAY leaves, in the
// chunk's metadata and in each page header; the fixed layout keeps them.
// Integers write both in either layout. DuckDB, which prunes on these
// bounds, still finds the rows.
TEST(WriterCompactTest, ByteArraysCarryOnlyTheUnsignedBounds) {
  const TestColumn columns[] = {{"name", PhysicalType::kByteArray, /*optional=*/true},
                                {"n", PhysicalType::kInt64}};
  const std::string turtle = "\xc5\xbc\xc3\xb3\xc5\x82w";
  const std::string abc = "abc";
  // Views of the two strings above: a field holds no bytes of its own.
  const RowMaker make = [&](int64_t i, std::vector<std::string>*) {
    return std::vector<Field>{Field::Bytes(i % 2 == 0 ? abc : turtle), Field::Int64(i - 1)};
  };
  struct Case {
    Layout layout;
    size_t leaf;
    bool deprecated_fields;
    std::string min, max;
  };
  const std::string minus_one(8, '\xff');
  const std::string two = std::string("\x02") + std::string(7, '\0');
  const Case cases[] = {
      {Layout::kFixed, 0, true, "abc", turtle},
      {Layout::kCompact, 0, false, "abc", turtle},
      {Layout::kFixed, 1, true, minus_one, two},
      {Layout::kCompact, 1, true, minus_one, two},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.layout == Layout::kFixed ? "fixed" : "compact") << " leaf "
                 << c.leaf);
    const std::string bytes = Write(columns, 4, make, c.layout);
    const ThriftValue footer = DecodeFooter(bytes);
    const ThriftValue& meta = footer[4].list.at(0)[1].list.at(c.leaf)[3];
    size_t offset = static_cast<size_t>(meta[9].i);
    const ThriftValue page = DecodeStruct(bytes, &offset);
    EXPECT_EQ(meta[12][5].binary, c.max);
    EXPECT_EQ(meta[12][6].binary, c.min);
    // The first page's bounds (a fixed page may hold the first row only).
    for (const ThriftValue* stats : {&meta[12], &page[5][5]}) {
      SCOPED_TRACE(stats == &meta[12] ? "chunk" : "page");
      ASSERT_TRUE(stats->Has(5) && stats->Has(6));
      EXPECT_EQ(stats->Has(1), c.deprecated_fields);
      EXPECT_EQ(stats->Has(2), c.deprecated_fields);
      if (c.deprecated_fields) {
        EXPECT_EQ((*stats)[1].binary, (*stats)[5].binary);
        EXPECT_EQ((*stats)[2].binary, (*stats)[6].binary);
      }
    }
    TempDir dir;
    const nlohmann::json found =
        QueryDuckDb("SELECT count(*)::VARCHAR FROM read_parquet('" +
                    Save(dir, "bounds.parquet", bytes) + "') WHERE name > 'b'");
    ASSERT_FALSE(found.is_null());
    EXPECT_EQ(found["rows"][0][0], "2");
  }
}

}  // namespace
}  // namespace rowhaul::parquet
