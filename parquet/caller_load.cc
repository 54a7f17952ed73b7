#include "parquet/caller_load.h"

#include <time.h>

namespace rowhaul::parquet {
namespace {

// The calling thread's CPU time, user and system; zero where the clock is
// missing, which reads as a caller that always has time.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return {};
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

void CallerLoad::StartInterval() {
  interval_start_ = std::chrono::steady_clock::now();
  interval_start_cpu_ = ThreadCpuTime();
}

bool CallerLoad::HasTimeToConvert() {
  conversion_start_cpu_ = ThreadCpuTime();
  return HasTime(std::chrono::steady_clock::now() - interval_start_,
                 conversion_start_cpu_ - interval_start_cpu_, conversion_cpu_);
}

void CallerLoad::ConversionDone(bool ran_on_caller) {
  if (ran_on_caller) conversion_cpu_ = ThreadCpuTime() - conversion_start_cpu_;
  StartInterval();
}

bool CallerLoad::HasTime(std::chrono::nanoseconds elapsed,
                         std::chrono::nanoseconds cpu,
                         std::chrono::nanoseconds conversion_cpu) {
  return elapsed - cpu >= conversion_cpu;
}

}  // namespace rowhaul::parquet
