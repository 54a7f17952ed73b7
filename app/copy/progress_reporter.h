// --progress: on standard error, a line per copy that is refreshed about
// once a second while rows stream, and a summary line when the copy ends.
// On a terminal the running copies keep one line each, redrawn in place
// below the summaries of the copies that ended; elsewhere each refresh is a
// plain line of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rowhaul::app {

class CopyProgress;

class ProgressReporter {
 public:
  using Clock = std::chrono::steady_clock;

  // Writes to `out`; `redraw` when it is a terminal, whose width (when
  // known) then bounds each running copy's line. `now` is the clock.
  ProgressReporter(std::FILE* out, bool redraw,
                   std::function<Clock::time_point()> now = Clock::now);

 private:
  friend class CopyProgress;

  // A running copy's line, shown and redrawn until the copy ends.
  struct RunningLine {
    const CopyProgress* copy;
    std::string text;
  };

  void Show(const CopyProgress* copy, std::string text);
  // The copy's line goes away; `summary`, or else the copy's last line,
  // stays above the running ones. Nothing when the copy showed nothing and
  // has no summary.
  void End(const CopyProgress* copy, const std::string* summary);
  // Writes the running lines again over the ones drawn, after `kept` (a
  // line that stays) when given. Called with mutex_ held.
  void Redraw(const std::string* kept);
  std::string Fitted(const std::string& line) const;

  std::FILE* out_;
  bool redraw_;
  std::function<Clock::time_point()> now_;
  size_t columns_ = 0;                // the terminal's width; 0: unknown
  std::mutex mutex_;                  // one writer at a time, whichever copy it is
  std::vector<RunningLine> running_;  // guarded by mutex_, in order of appearance
  size_t lines_drawn_ = 0;            // guarded by mutex_; the cursor ends the last
};

// The progress of one copy. Does nothing without a reporter, so that a copy
// can always keep one.
class CopyProgress {
 public:
  // Lines begin "copy N", or, for one range of a split copy, "copy N,
  // RANGE_NAME" ("copy 1, range 3/8").
  CopyProgress(ProgressReporter* reporter, int statement_number, std::string target,
               const std::string& range_name = {});
  ~CopyProgress();  // a copy that did not Finish: its line stays as it was
  CopyProgress(const CopyProgress&) = delete;
  CopyProgress& operator=(const CopyProgress&) = delete;

  // One more row. `files` tells bytes_written() and bytes_buffered(), read
  // only when a line is due: the clock is read every few hundred rows.
  template <typename Files>
  void Row(const Files& files) {
    ++rows_;
    if (reporter_ != nullptr && (rows_ & 255) == 0) {
      MaybeRefresh(files.bytes_written(), files.bytes_buffered());
    }
  }

  // The summary line: statement number (and range), the files written,
  // rows, total size and seconds.
  void Finish(const std::vector<std::string>& files, uint64_t bytes_written);

 private:
  void MaybeRefresh(uint64_t bytes_written, uint64_t bytes_buffered);
  double Seconds() const;

  ProgressReporter* reporter_;
  std::string label_;  // "copy N" or "copy N, range I/COUNT"
  std::string target_;
  ProgressReporter::Clock::time_point start_;
  ProgressReporter::Clock::time_point next_refresh_;
  uint64_t rows_ = 0;
  bool finished_ = false;
};

}  // namespace rowhaul::app
