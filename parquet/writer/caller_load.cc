/*
 * Weighs the calling thread's idle time since its last flush, wall time less its own CPU time,
 * against the CPU cost of its last conversion; HasTimeToConvert and ConversionDone must bracket
 * each conversion on that same thread.
 */
#include "parquet/writer/caller_load.h"

#include <time.h>

namespace rowhaul::parquet {
namespace {

class SystemClock : public CallerClock {
 public:
  std::chrono::nanoseconds Now() const override {
    return std::chrono::steady_clock::now().time_since_epoch();
  }
  std::chrono::nanoseconds ThreadCpuTime() const override {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return {};
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }
};

}  // namespace

const CallerClock& SystemCallerClock() {
  static const SystemClock clock;
  return clock;
}

CallerLoad::CallerLoad(const CallerClock& clock) : clock_(&clock) { StartInterval(); }

void CallerLoad::StartInterval() {
  interval_start_ = clock_->Now();
  interval_start_cpu_ = clock_->ThreadCpuTime();
}

bool CallerLoad::HasTimeToConvert() {
  conversion_start_cpu_ = clock_->ThreadCpuTime();
  return HasTime(clock_->Now() - interval_start_,
                 conversion_start_cpu_ - interval_start_cpu_, conversion_cpu_);
}

void CallerLoad::ConversionDone(bool ran_on_caller) {
  // After a conversion elsewhere the earlier cost stays, since this thread's CPU clock did not
  // count that work.
  if (ran_on_caller) conversion_cpu_ = clock_->ThreadCpuTime() - conversion_start_cpu_;
  StartInterval();
}

bool CallerLoad::HasTime(std::chrono::nanoseconds elapsed,
                         std::chrono::nanoseconds cpu,
                         std::chrono::nanoseconds conversion_cpu) {
  // With 50 ms elapsed and 20 ms of CPU, 30 ms were idle: a 30 ms conversion fits, a 31 ms one
  // does not.
  return elapsed - cpu >= conversion_cpu;
}

}  // namespace rowhaul::parquet
