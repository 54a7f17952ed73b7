// Shared fixtures for the writer tests: file schemas built by hand, an
// in-memory output file, and a structural check of a finished file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parquet/file/file_schema.h"
#include "parquet/file/output_file.h"
#include "parquet/writer/writer.h"

namespace rowhaul::parquet::testing {

struct TestColumn {
  std::string name;
  PhysicalType type = PhysicalType::kByteArray;
  bool optional = false;
  bool dictionary = false;
  // Exactly typed columns: their logical type, fixed length and PLAIN input.
  ColumnLogicalType logical{};
  int32_t type_length = 0;
  ValueInput input = ValueInput::kText;
};

// A flat file schema rooted at "root", as the schema reader would give it.
FileSchema MakeSchema(std::span<const TestColumn> columns);

// Collects everything appended; can fail the Nth append (counted from 0).
class MemoryOutputFile : public OutputFile {
 public:
  explicit MemoryOutputFile(int fail_at_append = -1)
      : fail_at_append_(fail_at_append) {}
  Status Append(std::string_view data) override;

  const std::string& bytes() const { return bytes_; }
  int appends() const { return appends_; }

 private:
  int fail_at_append_;
  int appends_ = 0;
  std::string bytes_;
};

// Builds a row of fields from texts; "\x01NULL" stands for NULL. The fields
// view `texts`, which must outlive them.
inline constexpr std::string_view kNull = "\x01NULL";
std::vector<Field> MakeRow(const std::vector<std::string>& texts);

// Checks the layout of a complete file with our own decoder: every chunk's
// pages lie back to back from file_offset, headers decode, the dictionary
// page comes first, num_values and sizes add up, and the ColumnIndex and
// OffsetIndex records sit where the footer says and point at each data page
// header. Returns the number of data pages per chunk, in file order.
std::vector<int> CheckFileLayout(const std::string& file_bytes);

// `length` random lower-case letters from `seed`, which Snappy cannot
// shrink much.
std::string Letters(size_t length, uint64_t seed);

}  // namespace rowhaul::parquet::testing
