#include "parquet/writer/caller_load.h"

#include <gtest/gtest.h>

#include <chrono>

namespace rowhaul::parquet {
namespace {

using std::chrono::milliseconds;

TEST(CallerLoadTest, ConvertsItselfOnlyWhenItWaitedAsLongAsConvertingTakes) {
  struct Case {
    const char* name;
    milliseconds elapsed;
    milliseconds cpu;
    milliseconds conversion_cpu;
    bool want;
  };
  const Case cases[] = {
      {"nothing measured yet", milliseconds(10), milliseconds(10), milliseconds(0), true},
      {"waited longer", milliseconds(10), milliseconds(4), milliseconds(5), true},
      {"waited just as long", milliseconds(10), milliseconds(5), milliseconds(5), true},
      {"waited less", milliseconds(10), milliseconds(6), milliseconds(5), false},
      {"busy all the time", milliseconds(10), milliseconds(10), milliseconds(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CallerLoad::HasTime(c.elapsed, c.cpu, c.conversion_cpu), c.want);
  }
}

// A clock the test moves by hand.
class FakeClock : public CallerClock {
 public:
  std::chrono::nanoseconds Now() const override { return now_; }
  std::chrono::nanoseconds ThreadCpuTime() const override { return cpu_; }
  // The caller runs for `duration`.
  void Run(milliseconds duration) {
    now_ += duration;
    cpu_ += duration;
  }
  // The caller waits for `duration`.
  void Wait(milliseconds duration) { now_ += duration; }

 private:
  std::chrono::nanoseconds now_{1000000000};
  std::chrono::nanoseconds cpu_{5000000};
};

// A conversion on the caller is measured by the caller's CPU time; the next
// flush converts on the caller only after it waited at least that long.
TEST(CallerLoadTest, MeasuresTheCallersConversionsAndWaits) {
  FakeClock clock;
  CallerLoad load(clock);
  clock.Run(milliseconds(50));
  ASSERT_TRUE(load.HasTimeToConvert());  // nothing measured yet
  clock.Run(milliseconds(30));           // converting on the caller
  load.ConversionDone(true);

  clock.Run(milliseconds(100));
  clock.Wait(milliseconds(29));
  EXPECT_FALSE(load.HasTimeToConvert());
  clock.Run(milliseconds(80));  // on the pool: the caller's own work goes on
  load.ConversionDone(false);

  clock.Wait(milliseconds(30));
  EXPECT_TRUE(load.HasTimeToConvert());
  clock.Run(milliseconds(10));  // a quicker conversion on the caller
  load.ConversionDone(true);

  clock.Run(milliseconds(5));
  clock.Wait(milliseconds(10));
  EXPECT_TRUE(load.HasTimeToConvert());
}

}  // namespace
}  // namespace rowhaul::parquet
