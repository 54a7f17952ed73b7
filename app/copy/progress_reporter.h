// --progress: on standard error, a line per copy that is refreshed about
// once a second while rows stream (redrawn in place on a terminal, one plain
// line per refresh otherwise), and a summary line when the copy ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rowhaul::app {

class ProgressReporter {
 public:
  using Clock = std::chrono::steady_clock;

  // Writes to `out`; `redraw` when it is a terminal. `now` is the clock.
  ProgressReporter(std::FILE* out, bool redraw,
                   std::function<Clock::time_point()> now = Clock::now);

 private:
  friend class CopyProgress;
  void Print(const std::string& line, bool final);

  std::FILE* out_;
  bool redraw_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;  // one line at a time, whichever copy writes it
  bool line_open_ = false;  // a redrawn line waits for its end
};

// The progress of one copy. Does nothing without a reporter, so that a copy
// can always keep one.
class CopyProgress {
 public:
  CopyProgress(ProgressReporter* reporter, int statement_number, std::string target);
  ~CopyProgress();
  CopyProgress(const CopyProgress&) = delete;
  CopyProgress& operator=(const CopyProgress&) = delete;

  // One more row; `bytes_written` so far. Cheap: the clock is read every
  // few hundred rows.
  void Row(uint64_t bytes_written) {
    ++rows_;
    bytes_written_ = bytes_written;
    if (reporter_ != nullptr && (rows_ & 255) == 0) MaybeRefresh();
  }

  // The summary line: statement number, the files written, rows, total
  // size and seconds.
  void Finish(const std::vector<std::string>& files, uint64_t bytes_written);

 private:
  void MaybeRefresh();
  double Seconds() const;

  ProgressReporter* reporter_;
  int statement_number_;
  std::string target_;
  ProgressReporter::Clock::time_point start_;
  ProgressReporter::Clock::time_point next_refresh_;
  uint64_t rows_ = 0;
  uint64_t bytes_written_ = 0;
  bool finished_ = false;
};

}  // namespace rowhaul::app
