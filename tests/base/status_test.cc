#include "base/status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace rowhaul {
namespace {

struct Holder {
  int number = 7;
};

// Every way of reading a Result's value stops the process, naming the
// error, when the Result holds an error: release builds included, where an
// unchecked read would hand out an empty value.
TEST(ResultDeathTest, ReadingTheValueOfAnErrorStopsWithItsText) {
  struct Case {
    const char* name;
    std::function<void(Result<Holder>&)> read;
  };
  const Case kCases[] = {
      {"value()", [](Result<Holder>& r) { std::printf("%d", r.value().number); }},
      {"const value()",
       [](Result<Holder>& r) { std::printf("%d", std::as_const(r).value().number); }},
      {"moved value()",
       [](Result<Holder>& r) {
         Holder h = std::move(r).value();
         (void)h;
       }},
      {"operator->", [](Result<Holder>& r) { std::printf("%d", r->number); }},
      {"const operator->",
       [](Result<Holder>& r) { std::printf("%d", std::as_const(r)->number); }},
      {"operator*", [](Result<Holder>& r) { std::printf("%d", (*r).number); }},
  };
  for (const Case& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    Result<Holder> result = Status::Error("disk full on /srv");
    EXPECT_DEATH(test_case.read(result),
                 "a Result without a value was read; its error: disk full on /srv");
  }
}

TEST(ResultTest, AValueReadsBackAndAnOkStatusWithoutValueIsAnError) {
  Result<Holder> held = Holder{42};
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held->number, 42);
  EXPECT_EQ((*held).number, 42);

  const Result<std::string> no_value = Status::Ok();
  EXPECT_FALSE(no_value.ok());
  EXPECT_EQ(no_value.status().message(), "a Result was given an OK status and no value");
}

}  // namespace
}  // namespace rowhaul
