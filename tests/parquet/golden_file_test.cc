// The exact bytes of an ordinary file. The checksum below was taken from the
// writer before the memory caps and statistics truncation went in; a change
// that moves a single byte of ordinary output fails here.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "parquet/writer.h"
#include "tests/parquet/writer_fixture_util.h"
#include "tests/support/checksum.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::parquet {
namespace {

using testing::kNull;
using testing::MakeRow;
using testing::MakeSchema;
using testing::MemoryOutputFile;
using testing::TestColumn;

// 5000 rows over several flushes and pages: every physical type, NULLs in the
// OPTIONAL columns, -0.0, UTF-8 text and a dictionary column of 37 values.
std::vector<std::vector<std::string>> GoldenRows() {
  const char* const kWords[] = {"pen", "caf\xC3\xA9", "", "ink \"blue\"",
                                "\xE4\xB8\xAD\xE6\x96\x87", "a<b&c"};
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 5000; ++i) {
    const std::string id = std::to_string(i * 7919LL - 20000000);
    const std::string small =
        i % 11 == 0 ? std::string(kNull) : std::to_string(i % 2 ? -i : i * 3);
    const std::string price = i % 13 == 0   ? std::string(kNull)
                              : i % 17 == 0 ? "-0"
                                            : std::to_string(i) + ".25";
    const std::string title = i % 7 == 0 ? std::string(kNull)
                                         : kWords[i % 6] + std::to_string(i);
    const std::string category =
        i % 19 == 0 ? std::string(kNull) : "cat" + std::to_string(i * 31 % 37);
    rows.push_back({id, small, price, title, category});
  }
  return rows;
}

TEST(GoldenFileTest, OrdinaryRowsKeepTheirBytes) {
  const TestColumn columns[] = {
      {"id", PhysicalType::kInt64},
      {"small", PhysicalType::kInt32, /*optional=*/true},
      {"price", PhysicalType::kDouble, true},
      {"title", PhysicalType::kByteArray, true},
      {"category", PhysicalType::kByteArray, true, /*dictionary=*/true},
  };
  MemoryOutputFile file;
  auto writer = Writer::Create(MakeSchema(columns), &file, 4);
  ASSERT_TRUE(writer.ok()) << writer.status().message();
  for (const auto& texts : GoldenRows()) {
    const std::vector<Field> row = MakeRow(texts);
    ASSERT_TRUE((*writer)->Write(row).ok());
  }
  ASSERT_TRUE((*writer)->Stop().ok());
  EXPECT_EQ(file.bytes().size(), 94552u);
  EXPECT_EQ(::rowhaul::testing::Fnv1a64(file.bytes()), 0x563420fa0f16db21ull);

  ::rowhaul::testing::TempDir dir;
  const std::string path = dir.File("golden.parquet");
  std::ofstream(path, std::ios::binary) << file.bytes();
  const nlohmann::json result = ::rowhaul::testing::QueryDuckDb(
      "SELECT count(*), count(small), sum(id), count(DISTINCT category), "
      "count(title) FROM read_parquet('" + path + "')");
  ASSERT_FALSE(result.is_null());
  EXPECT_EQ(result["rows"][0],
            nlohmann::json::parse(R"(["5000", "4545", "-1032297500", "37", "4285"])"));
}

}  // namespace
}  // namespace rowhaul::parquet
