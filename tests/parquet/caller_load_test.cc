/*
 * Checks the rule that decides whether a calling thread has time to convert data itself. One test
 * feeds fixed durations to the static rule; the other lets a real thread burn CPU and then sleep,
 * so the measured clocks drive the answer.
 */
#include "parquet/caller_load.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <time.h>

namespace rowhaul::parquet {
namespace {

using std::chrono::milliseconds;

std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(CallerLoadTest, ConvertsItselfOnlyWhenItWaitedAsLongAsConvertingTakes) {
  struct Case {
    const char* name;
    milliseconds elapsed;
    milliseconds cpu;
    milliseconds conversion_cpu;
    bool want;
  };
  // Waiting time is elapsed minus CPU: 10 ms with 4 on the CPU leaves 6, enough for a conversion
  // of 5, while 6 on the CPU leaves 4, too little. Equality counts as enough.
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

// The thread's own clocks: a conversion that burnt CPU leaves no time right
// after it; sleeping for longer gives it back.
TEST(CallerLoadTest, MeasuresTheCallingThread) {
  CallerLoad load;
  ASSERT_TRUE(load.HasTimeToConvert());
  // Thread CPU time stands still while the thread is preempted, so the loop burns a full 30 ms
  // even on a loaded machine.
  const std::chrono::nanoseconds start_cpu = ThreadCpuTime();
  volatile unsigned spin = 0;
  while (ThreadCpuTime() < milliseconds(30) + start_cpu) spin = spin + 1;
  load.ConversionDone(true);
  EXPECT_FALSE(load.HasTimeToConvert());
  load.ConversionDone(false);
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(load.HasTimeToConvert());
}

}  // namespace
}  // namespace rowhaul::parquet
