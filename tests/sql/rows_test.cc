#include "sql/rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "sql/column_text.h"
#include "sql/database.h"
#include "tests/sql/fake_driver.h"

// Counts heap allocations made while `counting_allocations` is set.
namespace {
thread_local bool counting_allocations = false;
thread_local int allocation_count = 0;
}  // namespace

void* operator new(size_t size) {
  if (counting_allocations) ++allocation_count;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The replaced operator new above allocates with malloc, so free is the
// matching release; GCC cannot see that once it inlines the pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace rowhaul::sql {
namespace {

TEST(ColumnTextTest, ValueKinds) {
  auto make = [](Value::Kind kind) {
    Value value;
    value.kind = kind;
    return value;
  };
  Value int_min = make(Value::Kind::kInt);
  int_min.int_value = std::numeric_limits<int64_t>::min();
  Value uint_max = make(Value::Kind::kUint);
  uint_max.uint_value = std::numeric_limits<uint64_t>::max();
  Value yes = make(Value::Kind::kBool);
  yes.bool_value = true;
  Value no = make(Value::Kind::kBool);
  Value float32 = make(Value::Kind::kFloat32);
  float32.float32_value = 0.1f;  // not 0.10000000149011612
  Value bytes = testing::BytesValue(std::string_view("a\0\xff", 3));
  Value utc = make(Value::Kind::kTime);
  utc.time = {2024, 3, 5, 6, 7, 9, 0, 0};
  Value east = make(Value::Kind::kTime);
  east.time = {2024, 3, 5, 14, 7, 9, 250000000, 480};
  Value west = make(Value::Kind::kTime);
  west.time = {5, 12, 31, 23, 59, 59, 1, -330};
  Value before_christ = make(Value::Kind::kTime);
  before_christ.time = {-44, 3, 15, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    Value value;
    std::string want;
  };
  const Case cases[] = {
      {"null", testing::NullValue(), ""},
      {"text", testing::TextValue("héllo"), "héllo"},
      {"bytes unchanged", bytes, std::string("a\0\xff", 3)},
      {"int", testing::IntValue(-42), "-42"},
      {"int min", int_min, "-9223372036854775808"},
      {"uint max", uint_max, "18446744073709551615"},
      {"true", yes, "true"},
      {"false", no, "false"},
      {"float32", float32, "0.1"},
      {"utc", utc, "2024-03-05T06:07:09Z"},
      {"east with fraction", east, "2024-03-05T14:07:09.25+08:00"},
      {"west with nanosecond", west, "0005-12-31T23:59:59.000000001-05:30"},
      {"negative year: the sign before the padded digits", before_christ,
       "-0044-03-15T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "stale text from the previous row";
    ASSERT_TRUE(FormatColumnText(c.value, &out));
    EXPECT_EQ(out, c.want);
  }
  std::string out;
  EXPECT_FALSE(FormatColumnText(make(Value::Kind::kUnsupported), &out));
}

// A backend may hand an integer over with its decimal text; that text is the
// column text, viewed where the backend holds it, and so are byte strings.
TEST(ColumnTextTest, HeldTextsAreViewedNotFormatted) {
  const std::string held = "-42";
  Value int_with_text = testing::IntValue(-42);
  int_with_text.bytes = held;
  Value uint_with_text;
  uint_with_text.kind = Value::Kind::kUint;
  uint_with_text.uint_value = 42;
  uint_with_text.bytes = std::string_view(held).substr(1);
  const Value text = testing::TextValue(held);
  for (const Value* value :
       std::initializer_list<const Value*>{&int_with_text, &uint_with_text, &text}) {
    const std::optional<std::string_view> view = HeldColumnText(*value);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->data(), value->bytes.data());
    std::string out = "stale";
    ASSERT_TRUE(FormatColumnText(*value, &out));
    EXPECT_EQ(out, value->bytes);
  }
  Value float64;
  float64.kind = Value::Kind::kFloat64;
  float64.float64_value = 1.5;
  for (const Value& formatted : {testing::IntValue(7), float64, testing::NullValue()}) {
    EXPECT_FALSE(HeldColumnText(formatted).has_value());
  }
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = testing::RegisterFakeDriver("scan");
    db_ = std::move(Database::Open("scan", "")).value();
  }
  std::shared_ptr<testing::FakeServer> server_;
  std::unique_ptr<Database> db_;
};

TEST_F(ScanTest, NullStaysApartFromTheEmptyText) {
  testing::FakeResult result;
  result.columns = {{"a", "VARCHAR", true}, {"b", "INT", true}};
  result.rows = {{testing::TextValue(""), testing::NullValue()},
                 {testing::NullValue(), testing::IntValue(7)}};
  server_->query_outcomes.push_back(std::move(result));
  auto rows = std::move(db_->Query("q")).value();
  std::vector<RawBytes> targets(2);
  EXPECT_EQ(rows->Scan(targets).message(), "sql: Scan called without calling Next");
  ASSERT_TRUE(rows->Next());
  ASSERT_TRUE(rows->Scan(targets).ok());
  EXPECT_FALSE(targets[0].is_null);
  EXPECT_EQ(targets[0].bytes, "");
  EXPECT_TRUE(targets[1].is_null);
  ASSERT_TRUE(rows->Next());
  ASSERT_TRUE(rows->Scan(targets).ok());
  EXPECT_TRUE(targets[0].is_null);
  EXPECT_FALSE(targets[1].is_null);
  EXPECT_EQ(targets[1].bytes, "7");
  std::vector<RawBytes> too_few(1);
  EXPECT_EQ(rows->Scan(too_few).message(),
            "sql: expected 2 destination arguments in Scan, not 1");
  EXPECT_FALSE(rows->Next());
  EXPECT_TRUE(rows->Error().ok());
  EXPECT_EQ(rows->Scan(targets).message(), "sql: Rows are closed");
}

TEST_F(ScanTest, UnsupportedValueNamesColumnAndTypes) {
  Value structured;
  structured.kind = Value::Kind::kUnsupported;
  structured.type_name = "dm.Struct";
  testing::FakeResult result;
  result.columns = {{"id", "INT", false}, {"geo \"x\"", "STRUCT", true}};
  result.rows = {{testing::IntValue(1), structured}};
  server_->query_outcomes.push_back(std::move(result));
  auto rows = std::move(db_->Query("q")).value();
  ASSERT_TRUE(rows->Next());
  std::vector<RawBytes> targets(2);
  EXPECT_EQ(rows->Scan(targets).message(),
            "sql: Scan error on column index 1, name \"geo \\\"x\\\"\": unsupported "
            "Scan, storing driver.Value type dm.Struct into type sql::RawBytes");
}

TEST_F(ScanTest, SteadyStateScansDoNotAllocate) {
  Value time;
  time.kind = Value::Kind::kTime;
  time.time = {2024, 3, 5, 14, 7, 9, 250000000, 480};
  Value real;
  real.kind = Value::Kind::kFloat64;
  real.float64_value = 1234567.5;
  testing::FakeResult result;
  result.columns = {{"a", "", true}, {"b", "", true}, {"c", "", true}, {"d", "", true}};
  for (int i = 0; i < 100; ++i) {
    result.rows.push_back({testing::TextValue("a text longer than the small buffer"),
                           testing::IntValue(-1234567890123), real, time});
  }
  server_->query_outcomes.push_back(std::move(result));
  auto rows = std::move(db_->Query("q")).value();
  std::vector<RawBytes> targets(4);
  ASSERT_TRUE(rows->Next());
  ASSERT_TRUE(rows->Scan(targets).ok());  // the first row sizes the buffers
  counting_allocations = true;
  int scanned = 0;
  for (int i = 0; i < 99; ++i) scanned += rows->Next() && rows->Scan(targets).ok();
  counting_allocations = false;
  EXPECT_EQ(scanned, 99);
  EXPECT_EQ(allocation_count, 0);
  EXPECT_EQ(targets[3].bytes, "2024-03-05T14:07:09.25+08:00");
}

}  // namespace
}  // namespace rowhaul::sql
