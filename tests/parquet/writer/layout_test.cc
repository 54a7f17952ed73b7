#include "parquet/writer/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parquet/writer/writer.h"
#include "tests/parquet/writer_fixture_util.h"

namespace rowhaul::parquet {
namespace {

using testing::MakeRow;
using testing::MakeSchema;
using testing::MemoryOutputFile;
using testing::TestColumn;

// What a writer of `layout` says it buffers after `rows` rows of one text
// column named `name`, before any flush.
uint64_t BufferedAfter(Layout layout, const std::string& name, int rows) {
  const TestColumn columns[] = {{name, PhysicalType::kByteArray}};
  MemoryOutputFile file;
  auto writer = Writer::Create(MakeSchema(columns), &file, {.compression = {}, .layout = layout});
  EXPECT_TRUE(writer.ok());
  if (!writer.ok()) return 0;
  for (int row = 0; row < rows; ++row) {
    EXPECT_TRUE((*writer)->Write(MakeRow({"value " + std::to_string(row)})).ok());
  }
  return (*writer)->BufferedBytes();
}

// The fixed layout measures its rows as JSON text, so a column's name counts
// in every row; the compact layout measures what the row buffer holds, where
// names take no room.
TEST(LayoutTest, EachLayoutMeasuresItsRowsItsOwnWay) {
  struct Case {
    const char* name;
    Layout layout;
    bool long_names_count;
  };
  const Case kCases[] = {{"fixed", Layout::kFixed, true},
                         {"compact", Layout::kCompact, false}};
  for (const Case& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    constexpr int kRows = 100;
    const uint64_t short_name = BufferedAfter(test_case.layout, "a", kRows);
    const uint64_t long_name =
        BufferedAfter(test_case.layout, std::string(40, 'a'), kRows);
    EXPECT_GT(short_name, 0u);
    if (test_case.long_names_count) {
      EXPECT_GT(long_name, short_name + 10 * kRows);
    } else {
      EXPECT_EQ(long_name, short_name);
    }
  }
}

}  // namespace
}  // namespace rowhaul::parquet
