/*
 * Checks the shortest decimal text of doubles and floats, including where it switches to an
 * exponent and how zeros, NaN and infinities are spelled. Both tables append to a string and
 * compare the whole of it.
 */
#include "base/float_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

namespace rowhaul {
namespace {

TEST(FloatTextTest, ShortestForms) {
  struct Case {
    double value;
    const char* want;
  };
  // Plain digits hold up to 999999 and down to 0.0001; 1e6 and 1.5e-7 take an exponent of at least
  // two digits. Negative zero keeps its sign.
  const Case cases[] = {
      {1e6, "1e+06"},
      {1234567.5, "1.2345675e+06"},
      {1.5e-7, "1.5e-07"},
      {123456, "123456"},
      {999999, "999999"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {12.5, "12.5"},
      {100, "100"},
      {0.1, "0.1"},
      {0, "0"},
      {-0.0, "-0"},
      {-2.5e-5, "-2.5e-05"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // Starts with text in place, so an append that overwrote it would fail.
    std::string out = "kept:";
    AppendShortestFloat64(c.value, &out);
    EXPECT_EQ(out, std::string("kept:") + c.want);
  }
  // Floats need their own shortest form: 0.1f widened to double would need 0.10000000149011612 to
  // read back exactly.
  const std::pair<float, const char*> float32_cases[] = {
      {0.1f, "0.1"},
      {1.5f, "1.5"},
      {16777216.0f, "1.6777216e+07"},
      {3.4028235e38f, "3.4028235e+38"},
      {-1e-5f, "-1e-05"},
  };
  for (const auto& [value, want] : float32_cases) {
    SCOPED_TRACE(want);
    std::string out;
    AppendShortestFloat32(value, &out);
    EXPECT_EQ(out, want);
  }
}

}  // namespace
}  // namespace rowhaul
