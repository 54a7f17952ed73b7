// Whether the thread that writes rows has the time to convert a flush itself,
// which decides where the flush's blocks run.
#pragma once

#include <chrono>

namespace rowhaul::parquet {

// The clocks CallerLoad reads; tests give their own.
class CallerClock {
 public:
  virtual ~CallerClock() = default;
  // Monotonic wall time.
  virtual std::chrono::nanoseconds Now() const = 0;
  // The CPU time, user and system, that the calling thread has used.
  virtual std::chrono::nanoseconds ThreadCpuTime() const = 0;
};

// The machine's clocks. Where the thread CPU clock is missing it reads zero,
// which makes a caller that always has time.
const CallerClock& SystemCallerClock();

// A caller that, since its previous flush, waited (for the rows a database
// sends, say) at least as long as converting a flush itself last took
// converts the next one too: handing small blocks to worker threads and
// waking them costs more CPU than it saves, and the caller's time was idle
// anyway. A busy caller hands them to the pool, so that converting overlaps
// its own work. The blocks, their order and so the file's bytes are the same
// either way.
class CallerLoad {
 public:
  // `clock` must outlive the CallerLoad.
  explicit CallerLoad(const CallerClock& clock = SystemCallerClock());

  // At the start of a flush. True until a conversion on the caller has been
  // measured.
  bool HasTimeToConvert();
  // At the end of a flush's conversion, which ran on the caller or not.
  void ConversionDone(bool ran_on_caller);

  // The rule: the time the caller did not run in an interval of `elapsed`
  // with `cpu` time of its own is at least `conversion_cpu`.
  static bool HasTime(std::chrono::nanoseconds elapsed,
                      std::chrono::nanoseconds cpu,
                      std::chrono::nanoseconds conversion_cpu);

 private:
  void StartInterval();

  const CallerClock* clock_;
  std::chrono::nanoseconds interval_start_{0};
  std::chrono::nanoseconds interval_start_cpu_{0};
  std::chrono::nanoseconds conversion_start_cpu_{0};
  std::chrono::nanoseconds conversion_cpu_{0};  // of the last one on the caller
};

}  // namespace rowhaul::parquet
