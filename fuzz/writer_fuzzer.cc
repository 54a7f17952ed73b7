// The writer fed arbitrary texts and NULLs against a schema of up to four
// columns chosen by the input. A file that finishes must decode with our own
// Thrift reader, keep its layout invariants, count every row and NULL, and
// carry integer minima and maxima equal to those of the values written.
// Columns may also be exactly typed and fed PLAIN bytes (unsigned integers,
// FLOAT, a decimal in fixed bytes, raw bytes), where a value of the wrong
// width must fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "parquet/value_scan.h"
#include "parquet/writer.h"
#include "tests/parquet/thrift_reader_util.h"
#include "tests/parquet/writer_fixture_util.h"

namespace {

using namespace rowhaul::parquet;
namespace fixture = rowhaul::parquet::testing;
using fixture::TestColumn;

// The physical types the writer encodes.
constexpr PhysicalType kTypes[] = {PhysicalType::kInt32, PhysicalType::kInt64,
                                   PhysicalType::kDouble, PhysicalType::kByteArray};

using Kind = ColumnLogicalType::Kind;
constexpr ColumnLogicalType kUnsigned64{.kind = Kind::kInteger, .bit_width = 64, .is_signed = false};
constexpr ColumnLogicalType kUnsigned32{.kind = Kind::kInteger, .bit_width = 32, .is_signed = false};
constexpr ColumnLogicalType kDecimal20{.kind = Kind::kDecimal, .precision = 20, .scale = 2};
const TestColumn kPlainColumns[] = {
    {"", PhysicalType::kInt64, false, false, kUnsigned64, 0, ValueInput::kPlain},
    {"", PhysicalType::kInt32, false, false, kUnsigned32, 0, ValueInput::kPlain},
    {"", PhysicalType::kFloat, false, false, {}, 0, ValueInput::kPlain},
    {"", PhysicalType::kFixedLenByteArray, false, false, kDecimal20, 9, ValueInput::kPlain},
    {"", PhysicalType::kByteArray, false, false, {}, 0, ValueInput::kPlain},
};

// What the values of one column should leave in its chunk's statistics.
struct Expected {
  int64_t nulls = 0;
  std::optional<int64_t> min, max;     // integer text columns only
  std::optional<uint64_t> umin, umax;  // unsigned PLAIN columns only
};

uint64_t UnsignedLittleEndian(std::string_view bytes) {
  uint64_t value = 0;
  std::memcpy(&value, bytes.data(), std::min<size_t>(bytes.size(), 8));
  return value;
}

int64_t LittleEndian(const std::string& bytes) {
  int64_t value = 0;
  if (bytes.size() == 4) {
    int32_t narrow = 0;
    std::memcpy(&narrow, bytes.data(), 4);
    value = narrow;
  } else if (bytes.size() == 8) {
    std::memcpy(&value, bytes.data(), 8);
  }
  return value;
}

bool GtestFailed() { return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed(); }

void CheckFile(const std::string& bytes, const std::vector<TestColumn>& columns,
               const std::vector<Expected>& expected, int64_t rows) {
  fixture::CheckFileLayout(bytes);
  FUZZ_CHECK(!GtestFailed());
  const fixture::ThriftValue footer = fixture::DecodeFooter(bytes);
  FUZZ_CHECK(!GtestFailed());
  FUZZ_CHECK(footer[3].i == rows);
  std::vector<int64_t> values(columns.size()), nulls(columns.size());
  for (const fixture::ThriftValue& group : footer[4].list) {
    FUZZ_CHECK(group[1].list.size() == columns.size());
    for (size_t column_idx = 0; column_idx < columns.size(); ++column_idx) {
      const fixture::ThriftValue& meta = group[1].list[column_idx][3];
      values[column_idx] += meta[5].i;
      if (!meta.Has(12)) continue;
      const fixture::ThriftValue& stats = meta[12];
      if (stats.Has(3)) nulls[column_idx] += stats[3].i;
      const Expected& want = expected[column_idx];
      if (footer[4].list.size() == 1 && want.min && stats.Has(6) && stats.Has(5)) {
        FUZZ_CHECK(LittleEndian(stats[6].binary) == *want.min);
        FUZZ_CHECK(LittleEndian(stats[5].binary) == *want.max);
      }
      if (footer[4].list.size() == 1 && want.umin && stats.Has(6) && stats.Has(5)) {
        FUZZ_CHECK(UnsignedLittleEndian(stats[6].binary) == *want.umin);
        FUZZ_CHECK(UnsignedLittleEndian(stats[5].binary) == *want.umax);
        FUZZ_CHECK(!stats.Has(1) && !stats.Has(2));  // no signed legacy bounds
      }
    }
  }
  for (size_t column_idx = 0; column_idx < columns.size(); ++column_idx) {
    FUZZ_CHECK(values[column_idx] == rows);
    FUZZ_CHECK(nulls[column_idx] == expected[column_idx].nulls);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t column_count = 1 + data[0] % 4;
  if (size < 1 + column_count) return 0;
  std::vector<TestColumn> columns;
  for (size_t column_idx = 0; column_idx < column_count; ++column_idx) {
    const uint8_t choice = data[1 + column_idx];
    TestColumn column;
    if ((choice & 0x40) != 0) column = kPlainColumns[choice % std::size(kPlainColumns)];
    else column.type = kTypes[choice % std::size(kTypes)];
    column.name = "c" + std::to_string(column_idx);
    column.optional = (choice & 0x10) != 0;
    column.dictionary = (choice & 0x20) != 0;
    columns.push_back(column);
  }
  const FileSchema schema = fixture::MakeSchema(columns);
  FUZZ_CHECK(!GtestFailed());

  // The rest is the fields, NUL-separated, row after row; "\x01" is NULL.
  const std::vector<std::string_view> texts = rowhaul::fuzz::SplitAtNul(
      rowhaul::fuzz::AsText(data + 1 + column_count, size - 1 - column_count));
  fixture::MemoryOutputFile file;
  auto writer = Writer::Create(schema, &file, 2);
  FUZZ_CHECK(writer.ok());
  std::vector<Expected> expected(column_count);
  const bool all_text = std::all_of(columns.begin(), columns.end(), [](const TestColumn& c) {
    return c.type == PhysicalType::kByteArray;
  });
  int64_t rows = 0;
  for (size_t first = 0; first + column_count <= texts.size(); first += column_count) {
    std::vector<Field> row;
    for (size_t column_idx = 0; column_idx < column_count; ++column_idx) {
      const std::string_view text = texts[first + column_idx];
      const bool is_null = text == "\x01";
      row.push_back({is_null ? std::string_view() : text, is_null});
      Expected& want = expected[column_idx];
      const PhysicalType type = columns[column_idx].type;
      const bool is_plain = columns[column_idx].input == ValueInput::kPlain;
      const size_t width = type == PhysicalType::kInt64 ? 8 : 4;
      int64_t number = 0;
      if (is_null) {
        ++want.nulls;
      } else if (is_plain) {
        if (columns[column_idx].logical.kind == Kind::kInteger && text.size() == width) {
          const uint64_t value = UnsignedLittleEndian(text);
          want.umin = std::min(want.umin.value_or(value), value);
          want.umax = std::max(want.umax.value_or(value), value);
        }
      } else if ((type == PhysicalType::kInt64 || type == PhysicalType::kInt32) &&
                 ScanInt64(text, &number).ok()) {
        want.min = std::min(want.min.value_or(number), number);
        want.max = std::max(want.max.value_or(number), number);
      }
    }
    const rowhaul::Status status = writer.value()->Write(row);
    if (!status.ok()) {
      // Only a NULL in a REQUIRED column or a text that is no number of its
      // type may stop a row.
      FUZZ_CHECK(status.message().find("NOT NULL") != std::string::npos || !all_text);
      return 0;
    }
    ++rows;
  }
  const rowhaul::Status stopped = writer.value()->Stop();
  if (!stopped.ok()) {
    FUZZ_CHECK(!all_text);
    return 0;
  }
  CheckFile(file.bytes(), columns, expected, rows);
  return 0;
}
