/*
 * Turns short test descriptions into writer inputs and checks the files that come out. MakeSchema
 * and MakeRow produce the schema and the fields, MemoryOutputFile collects the appended bytes, and
 * CheckFileLayout walks those bytes from the footer down to each page header. The checks use gtest
 * expectations, so a mismatch marks the running test as failed while the helper carries on.
 */
#include "tests/parquet/writer_fixture_util.h"

#include <gtest/gtest.h>

#include "tests/parquet/thrift_reader_util.h"

namespace rowhaul::parquet::testing {

FileSchema MakeSchema(std::span<const TestColumn> columns) {
  std::vector<ColumnSpec> specs;
  for (const TestColumn& column : columns) {
    ColumnSpec spec;
    spec.name = column.name;
    spec.type = column.type;
    // Only text input marks a BYTE_ARRAY as UTF-8; a PLAIN byte column stays unannotated unless
    // `logical` says otherwise.
    if (column.type == PhysicalType::kByteArray && column.input == ValueInput::kText) {
      spec.converted_type = ConvertedType::kUtf8;
    }
    spec.logical_type = column.logical;
    spec.type_length = column.type_length;
    spec.input = column.input;
    spec.encoding = column.dictionary ? Encoding::kPlainDictionary : Encoding::kPlain;
    spec.repetition = column.optional ? Repetition::kOptional : Repetition::kRequired;
    specs.push_back(spec);
  }
  Result<FileSchema> schema = BuildFileSchema("root", specs);
  EXPECT_TRUE(schema.ok()) << schema.status().message();
  // A rejected schema has already failed the test above; the empty one only gives the caller
  // something to hold.
  return schema.ok() ? std::move(schema).value() : FileSchema{};
}

Status MemoryOutputFile::Append(std::string_view data) {
  // Compares the count before this call, and counts failed calls too. With fail_at_append_ 2, two
  // appends succeed, the third fails without storing anything, and later ones succeed again. The
  // default -1 matches no call, as the count starts at 0.
  if (appends_++ == fail_at_append_) {
    return Status::Error("write /mem/out.parquet: No space left on device");
  }
  bytes_.append(data);
  return Status::Ok();
}

std::vector<Field> MakeRow(const std::vector<std::string>& texts) {
  std::vector<Field> row;
  for (const std::string& text : texts) {
    // Only the exact marker becomes NULL; an empty text stays an empty byte string.
    row.push_back(text == kNull ? Field::Null() : Field::Bytes(text));
  }
  return row;
}

// The subscripts are Thrift field ids from the Parquet format. Sizes and counts are summed
// upwards, from pages to chunk to row group to file, and compared with the stored total at each
// level.
std::vector<int> CheckFileLayout(const std::string& file) {
  std::vector<int> pages_per_chunk;
  EXPECT_EQ(file.substr(0, 4), "PAR1");
  const ThriftValue footer = DecodeFooter(file);
  int64_t rows_in_groups = 0;
  for (const ThriftValue& group : footer[4].list) {
    const int64_t group_rows = group[3].i;
    rows_in_groups += group_rows;
    int64_t total_uncompressed = 0;
    for (const ThriftValue& chunk : group[1].list) {
      const ThriftValue& meta = chunk[3];
      total_uncompressed += meta[6].i;
      size_t offset = static_cast<size_t>(chunk[2].i);
      const size_t chunk_start = offset;
      const size_t chunk_end = chunk_start + static_cast<size_t>(meta[7].i);
      if (meta.Has(11)) {
        EXPECT_EQ(meta[11].i, static_cast<int64_t>(chunk_start));
      }

      // A chunk may go without a column index (pages of NaN only).
      ThriftValue column_index;
      if (chunk.Has(6)) {
        size_t ci_offset = static_cast<size_t>(chunk[6].i);
        column_index = DecodeStruct(file, &ci_offset);
        // DecodeStruct moves the offset past what it read, so this checks the stored index length
        // against the real one.
        EXPECT_EQ(ci_offset, static_cast<size_t>(chunk[6].i + chunk[7].i));
      }
      size_t oi_offset = static_cast<size_t>(chunk[4].i);
      const ThriftValue offset_index = DecodeStruct(file, &oi_offset);
      EXPECT_EQ(oi_offset, static_cast<size_t>(chunk[4].i + chunk[5].i));
      const auto& locations = offset_index[1].list;

      int data_pages = 0;
      int64_t values = 0;
      int64_t uncompressed = 0;
      bool first = true;
      while (offset < chunk_end) {
        const size_t page_start = offset;
        const ThriftValue header = DecodeStruct(file, &offset);
        const size_t page_end = offset + static_cast<size_t>(header[3].i);
        // The uncompressed total includes the page header: a 20-byte header before a 100-byte body
        // adds 120.
        uncompressed += static_cast<int64_t>(offset - page_start) + header[2].i;
        if (header[1].i == 2) {
          EXPECT_TRUE(first) << "dictionary page not first";
          EXPECT_EQ(meta[11].i, static_cast<int64_t>(page_start));
        } else {
          EXPECT_EQ(header[1].i, 0);
          if (data_pages == 0) {
            EXPECT_EQ(meta[9].i, static_cast<int64_t>(page_start));
          }
          // Guards the subscript when the index has too few entries; the size check after the loop
          // reports that.
          if (static_cast<size_t>(data_pages) < locations.size()) {
            const ThriftValue& location = locations[data_pages];
            EXPECT_EQ(location[1].i, static_cast<int64_t>(page_start));
            EXPECT_EQ(location[2].i, static_cast<int64_t>(page_end - page_start));
            // The location stores the page's first row. The schema is flat, so each row has one
            // value, NULLs included, and the values seen so far give that row number.
            EXPECT_EQ(location[3].i, values);
          }
          values += header[5][1].i;
          ++data_pages;
        }
        first = false;
        offset = page_end;
      }
      EXPECT_EQ(offset, chunk_end) << "pages overrun total_compressed_size";
      EXPECT_EQ(locations.size(), static_cast<size_t>(data_pages));
      if (chunk.Has(6)) {
        EXPECT_EQ(column_index[1].list.size(), static_cast<size_t>(data_pages));
      }
      EXPECT_EQ(values, meta[5].i);
      EXPECT_EQ(values, group_rows);
      EXPECT_EQ(uncompressed, meta[6].i);
      pages_per_chunk.push_back(data_pages);
    }
    EXPECT_EQ(group[2].i, total_uncompressed);
  }
  EXPECT_EQ(rows_in_groups, footer[3].i);
  return pages_per_chunk;
}

std::string Letters(size_t length, uint64_t seed) {
  std::string text(length, ' ');
  // Xorshift stays at zero once its state is zero, so the + 1 gives seed 0 a usable start. That
  // seed begins at state 1, which steps to 1082269761; modulo 26 this is 1, so the first letter is
  // 'b'.
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : text) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>('a' + state % 26);
  }
  return text;
}

}  // namespace rowhaul::parquet::testing
