#include "app/cli/flag_set.h"

#include <gtest/gtest.h>

namespace rowhaul::app {
namespace {

TEST(FlagSetTest, TextValuesAndRepeats) {
  FlagSet flags;
  std::string* db = flags.String("db", "");
  std::string* copy = flags.String("copy", "none");
  bool* help = flags.Bool("help", false);
  const std::vector<std::string> args = {"--db=a", "-db", "-x", "--db=b=c", "-copy=",
                                         "-help", "-help=F", "--"};
  ASSERT_TRUE(flags.Parse(args));
  EXPECT_EQ(*db, "b=c");
  EXPECT_EQ(*copy, "");
  EXPECT_FALSE(*help);
  // Given empty is given; declared but absent, or unknown, is not.
  flags.String("jobs", "");
  EXPECT_TRUE(flags.Given("copy"));
  EXPECT_TRUE(flags.Given("help"));
  EXPECT_FALSE(flags.Given("jobs"));
  EXPECT_FALSE(flags.Given("bogus"));
}

TEST(FlagSetTest, ErrorsRunTheUsageHook) {
  FlagSet flags;
  flags.String("db", "");
  int usage_calls = 0;
  flags.SetUsage([&] { ++usage_calls; });
  EXPECT_FALSE(flags.Parse(std::vector<std::string>{"--nope"}));
  EXPECT_FALSE(flags.Parse(std::vector<std::string>{"-h"}));
  // No operands: whatever is left after the options, or after "--", is refused.
  EXPECT_FALSE(flags.Parse(std::vector<std::string>{"--", "--nope"}));
  EXPECT_FALSE(flags.Parse(std::vector<std::string>{"--db=a", "rest"}));
  EXPECT_TRUE(flags.Parse(std::vector<std::string>{"--db", "rest", "--"}));
  EXPECT_EQ(usage_calls, 4);
}

}  // namespace
}  // namespace rowhaul::app
