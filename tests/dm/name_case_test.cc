#include "backends/dm/name_case.h"

#include <gtest/gtest.h>

namespace rowhaul::dm {
namespace {

TEST(NameCaseTest, FoldsLettersOfEveryScript) {
  struct Case {
    const char* name;
    ColumnNameCase name_case;
    std::string want;
  };
  const Case cases[] = {
      {"émile_2", ColumnNameCase::kUpper, "ÉMILE_2"},
      {"ÉMILE", ColumnNameCase::kLower, "émile"},
      {"Σίσυφος", ColumnNameCase::kUpper, "ΣΊΣΥΦΟΣ"},
      {"ЖУК", ColumnNameCase::kLower, "жук"},
      {"𐐨x", ColumnNameCase::kUpper, "𐐀X"},  // outside the BMP
      {"中文ｑ", ColumnNameCase::kUpper, "中文Ｑ"},
      // Simple mappings only: ß has no one-character upper case.
      {"straße", ColumnNameCase::kUpper, "STRAßE"},
      {"MiXeD", ColumnNameCase::kAsReported, "MiXeD"},
      {"a\xff" "b", ColumnNameCase::kUpper, "A\xff" "B"},  // invalid bytes kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChangeNameCase(c.name, c.name_case), c.want);
  }
}

}  // namespace
}  // namespace rowhaul::dm
