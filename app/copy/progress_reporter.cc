#include "app/copy/progress_reporter.h"

#include "base/quote.h"

namespace rowhaul::app {
namespace {

constexpr auto kRefreshInterval = std::chrono::seconds(1);

std::string FormatBytes(uint64_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

}  // namespace

ProgressReporter::ProgressReporter(std::FILE* out, bool redraw,
                                   std::function<Clock::time_point()> now)
    : out_(out), redraw_(redraw), now_(std::move(now)) {}

void ProgressReporter::Print(const std::string& line, bool final) {
  std::lock_guard lock(mutex_);
  if (redraw_) {
    // Back to the line start and clear it, then the new text.
    std::fprintf(out_, "\r\033[K%s%s", line.c_str(), final ? "\n" : "");
    line_open_ = !final;
  } else {
    std::fprintf(out_, "%s\n", line.c_str());
  }
  std::fflush(out_);
}

CopyProgress::CopyProgress(ProgressReporter* reporter, int statement_number,
                           std::string target)
    : reporter_(reporter), statement_number_(statement_number), target_(std::move(target)) {
  if (reporter_ == nullptr) return;
  start_ = reporter_->now_();
  next_refresh_ = start_ + kRefreshInterval;
}

CopyProgress::~CopyProgress() {
  if (reporter_ == nullptr || finished_) return;
  // A failed copy: end a redrawn line so that the error starts on its own.
  std::lock_guard lock(reporter_->mutex_);
  if (reporter_->line_open_) {
    std::fputc('\n', reporter_->out_);
    std::fflush(reporter_->out_);
    reporter_->line_open_ = false;
  }
}

double CopyProgress::Seconds() const {
  return std::chrono::duration<double>(reporter_->now_() - start_).count();
}

void CopyProgress::MaybeRefresh() {
  const ProgressReporter::Clock::time_point now = reporter_->now_();
  if (now < next_refresh_) return;
  next_refresh_ = now + kRefreshInterval;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char figures[160];
  std::snprintf(figures, sizeof figures, "%llu rows, %s written, %.0f rows/s, %.1f s",
                static_cast<unsigned long long>(rows_), FormatBytes(bytes_written_).c_str(),
                seconds > 0 ? static_cast<double>(rows_) / seconds : 0.0, seconds);
  reporter_->Print("copy " + std::to_string(statement_number_) + " " + Quote(target_) + ": " +
                       figures,
                   false);
}

void CopyProgress::Finish(const std::vector<std::string>& files, uint64_t bytes_written) {
  if (reporter_ == nullptr) return;
  finished_ = true;
  std::string names;
  for (const std::string& file : files) {
    if (!names.empty()) names += ' ';
    names += Quote(file);
  }
  char figures[120];
  std::snprintf(figures, sizeof figures, "%llu rows, %llu bytes, %.1f s",
                static_cast<unsigned long long>(rows_),
                static_cast<unsigned long long>(bytes_written), Seconds());
  reporter_->Print("copy " + std::to_string(statement_number_) + " done: " + names + ", " +
                       figures,
                   true);
}

}  // namespace rowhaul::app
