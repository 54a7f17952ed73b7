// The writer fed arbitrary texts and NULLs against a schema of up to four
// columns chosen by the input. A file that finishes must decode with our own
// Thrift reader, keep its layout invariants, count every row and NULL, and
// carry integer minima and maxima equal to those of the values written.
// Columns may also be exactly typed and fed typed fields from the input's
// bytes (unsigned integers, FLOAT, a decimal in fixed bytes, raw bytes),
// where bytes of the wrong width give a field the column does not take,
// which must fail cleanly. Text columns of numbers may take their values as
// typed numbers: the same rows written once with the numbers typed and once
// as their texts must give the same errors or the same bytes. The texts
// written once more in the compact layout must give the same errors, a file
// of the same layout invariants and counts, and the same chunk statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/float_text.h"
#include "base/little_endian.h"
#include "fuzz/fuzz_check.h"
#include "parquet/encoding/value_scan.h"
#include "parquet/writer/writer.h"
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

// A cell of the input as the two writes give it: `typed` to the one that
// takes typed numbers, `text` to the one that takes texts (the same field
// where no number stands in for a text).
struct CellFields {
  Field typed;
  Field text;
  std::string number_text;  // the text a typed number stands for
};

// The field of PLAIN bytes for a plain column: a typed value where the width
// fits, else the bytes, which a numeric column does not take.
Field PlainField(const TestColumn& column, std::string_view bytes) {
  if (column.type == PhysicalType::kInt64 && bytes.size() == 8) {
    return Field::Int64(rowhaul::LoadLittleEndian<int64_t>(bytes.data()));
  }
  if (column.type == PhysicalType::kInt32 && bytes.size() == 4) {
    return Field::Int64(rowhaul::LoadLittleEndian<int32_t>(bytes.data()));
  }
  if (column.type == PhysicalType::kFloat && bytes.size() == 4) {
    return Field::Float(rowhaul::LoadLittleEndian<float>(bytes.data()));
  }
  return Field::Bytes(bytes);
}

// A text of a numeric text column, given to the typed write as the number it
// scans to; the text write gets that number's own text. Texts that do not
// scan go to both as they are. An integer text goes to a DOUBLE column as
// an Int64 when its length is even.
void TypedNumber(PhysicalType type, std::string_view text, CellFields* cell) {
  cell->number_text.clear();
  int64_t integer = 0;
  double number = 0;
  const bool is_integer = rowhaul::parquet::ScanInt64(text, &integer).ok();
  if (type != PhysicalType::kDouble || (is_integer && text.size() % 2 == 0)) {
    if (!is_integer) return;
    cell->typed = Field::Int64(integer);
    cell->number_text = std::to_string(integer);
  } else {
    if (!rowhaul::parquet::ScanDouble(text, &number).ok()) return;
    cell->typed = Field::Double(number);
    rowhaul::AppendShortestFloat64(number, &cell->number_text);
  }
  cell->text = Field::Bytes(cell->number_text);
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
      const bool one_group = footer[4].list.size() == 1 && stats.Has(6) && stats.Has(5);
      if (one_group && want.min) {
        const bool narrow = stats[6].binary.size() == 4;
        const auto load = [&](const std::string& bound) {
          return narrow ? rowhaul::LoadLittleEndian<int32_t>(bound.data())
                        : rowhaul::LoadLittleEndian<int64_t>(bound.data());
        };
        FUZZ_CHECK(load(stats[6].binary) == *want.min);
        FUZZ_CHECK(load(stats[5].binary) == *want.max);
      }
      if (one_group && want.umin) {
        FUZZ_CHECK(rowhaul::LoadLittleEndian<uint64_t>(stats[6].binary.data(),
                                                       stats[6].binary.size()) == *want.umin);
        FUZZ_CHECK(rowhaul::LoadLittleEndian<uint64_t>(stats[5].binary.data(),
                                                       stats[5].binary.size()) == *want.umax);
        FUZZ_CHECK(!stats.Has(1) && !stats.Has(2));  // no signed legacy bounds
      }
    }
  }
  for (size_t column_idx = 0; column_idx < columns.size(); ++column_idx) {
    FUZZ_CHECK(values[column_idx] == rows);
    FUZZ_CHECK(nulls[column_idx] == expected[column_idx].nulls);
  }
}

// Each chunk's statistics fields, in file order, as text. The deprecated
// max and min (fields 1 and 2) are left out: the compact layout writes them
// only where their signed order holds, the fixed layout always.
std::vector<std::string> ChunkStatistics(const std::string& bytes) {
  std::vector<std::string> all;
  const fixture::ThriftValue footer = fixture::DecodeFooter(bytes);
  for (const fixture::ThriftValue& group : footer[4].list) {
    for (const fixture::ThriftValue& chunk : group[1].list) {
      std::string& text = all.emplace_back();
      if (!chunk[3].Has(12)) continue;
      for (const auto& [id, field] : chunk[3][12].fields) {
        if (id == 1 || id == 2) continue;
        text += std::to_string(id) + "=" + std::to_string(field.i) + ":" + field.binary + ";";
      }
    }
  }
  return all;
}

// Notes what a cell's value should do to its column's statistics.
void Expect(const TestColumn& column, const CellFields& cell, Expected* want) {
  const Field& field = cell.text;
  if (field.is_null()) {
    ++want->nulls;
  } else if (column.input == ValueInput::kPlain) {
    if (column.logical.kind == Kind::kInteger && field.kind() == Field::Kind::kInt64) {
      // Unsigned: the bits of the 4 or 8 bytes given.
      const uint64_t value = column.type == PhysicalType::kInt32
                                 ? static_cast<uint32_t>(field.int64_value())
                                 : static_cast<uint64_t>(field.int64_value());
      want->umin = std::min(want->umin.value_or(value), value);
      want->umax = std::max(want->umax.value_or(value), value);
    }
  } else if (int64_t number = 0;
             (column.type == PhysicalType::kInt64 || column.type == PhysicalType::kInt32) &&
             ScanInt64(field.bytes(), &number).ok()) {
    want->min = std::min(want->min.value_or(number), number);
    want->max = std::max(want->max.value_or(number), number);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t column_count = 1 + data[0] % 4;
  if (size < 1 + column_count) return 0;
  std::vector<TestColumn> columns;
  std::vector<bool> typed_numbers;
  for (size_t column_idx = 0; column_idx < column_count; ++column_idx) {
    const uint8_t choice = data[1 + column_idx];
    TestColumn column;
    if ((choice & 0x40) != 0) column = kPlainColumns[choice % std::size(kPlainColumns)];
    else column.type = kTypes[choice % std::size(kTypes)];
    column.name = "c" + std::to_string(column_idx);
    column.optional = (choice & 0x10) != 0;
    column.dictionary = (choice & 0x20) != 0;
    columns.push_back(column);
    typed_numbers.push_back((choice & 0x80) != 0 && column.input == ValueInput::kText &&
                            column.type != PhysicalType::kByteArray);
  }
  const FileSchema schema = fixture::MakeSchema(columns);
  FUZZ_CHECK(!GtestFailed());

  // The rest is the fields, NUL-separated, row after row; "\x01" is NULL.
  const std::vector<std::string_view> texts = rowhaul::fuzz::SplitAtNul(
      rowhaul::fuzz::AsText(data + 1 + column_count, size - 1 - column_count));
  fixture::MemoryOutputFile typed_file;
  fixture::MemoryOutputFile text_file;
  fixture::MemoryOutputFile compact_file;
  auto typed_writer = Writer::Create(schema, &typed_file);
  auto text_writer = Writer::Create(schema, &text_file);
  rowhaul::parquet::WriterSettings compact;
  compact.layout = rowhaul::parquet::Layout::kCompact;
  compact.compression = {rowhaul::parquet::CompressionCodec::kZstd, 3};
  auto compact_writer = Writer::Create(schema, &compact_file, compact);
  FUZZ_CHECK(typed_writer.ok() && text_writer.ok() && compact_writer.ok());
  std::vector<Expected> expected(column_count);
  const bool all_text = std::all_of(columns.begin(), columns.end(), [](const TestColumn& c) {
    return c.type == PhysicalType::kByteArray && c.input == ValueInput::kText;
  });
  int64_t rows = 0;
  std::vector<CellFields> cells(column_count);
  std::vector<Field> typed_row(column_count), text_row(column_count);
  for (size_t first = 0; first + column_count <= texts.size(); first += column_count) {
    for (size_t column_idx = 0; column_idx < column_count; ++column_idx) {
      const std::string_view text = texts[first + column_idx];
      const TestColumn& column = columns[column_idx];
      CellFields& cell = cells[column_idx];
      if (text == "\x01") cell.typed = Field::Null();
      else if (column.input == ValueInput::kPlain) cell.typed = PlainField(column, text);
      else cell.typed = Field::Bytes(text);
      cell.text = cell.typed;
      if (typed_numbers[column_idx] && !cell.typed.is_null()) {
        TypedNumber(column.type, text, &cell);
      }
      typed_row[column_idx] = cell.typed;
      text_row[column_idx] = cell.text;
      Expect(column, cell, &expected[column_idx]);
    }
    const rowhaul::Status typed_status = typed_writer.value()->Write(typed_row);
    const rowhaul::Status text_status = text_writer.value()->Write(text_row);
    FUZZ_CHECK(typed_status.message() == text_status.message());
    FUZZ_CHECK(compact_writer.value()->Write(text_row).message() == text_status.message());
    if (!text_status.ok()) {
      // Only a NULL in a REQUIRED column or a field its column does not take
      // may stop a row at once.
      const std::string& message = text_status.message();
      FUZZ_CHECK(message.find("NOT NULL") != std::string::npos ||
                 (!all_text && message.starts_with("column \"c")));
      return 0;
    }
    ++rows;
  }
  const rowhaul::Status typed_stopped = typed_writer.value()->Stop();
  const rowhaul::Status text_stopped = text_writer.value()->Stop();
  FUZZ_CHECK(typed_stopped.message() == text_stopped.message());
  FUZZ_CHECK(compact_writer.value()->Stop().message() == text_stopped.message());
  if (!text_stopped.ok()) {
    FUZZ_CHECK(!all_text);
    return 0;
  }
  FUZZ_CHECK(typed_file.bytes() == text_file.bytes());
  CheckFile(text_file.bytes(), columns, expected, rows);
  CheckFile(compact_file.bytes(), columns, expected, rows);
  FUZZ_CHECK(ChunkStatistics(compact_file.bytes()) == ChunkStatistics(text_file.bytes()));
  return 0;
}
