#include "app/copy/progress_reporter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "base/quote.h"
#include "base/secret_mask.h"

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

std::string RowCount(uint64_t rows) {
  return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

size_t TerminalColumns(std::FILE* out) {
  winsize size{};
  const int fd = ::fileno(out);
  if (fd < 0 || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace

ProgressReporter::ProgressReporter(std::FILE* out, bool redraw,
                                   std::function<Clock::time_point()> now)
    : out_(out), redraw_(redraw), now_(std::move(now)) {
  if (redraw_) columns_ = TerminalColumns(out_);
}

// A line longer than the terminal would wrap, and the redraw, which counts
// lines, would then go up too few rows. Cut between UTF-8 characters.
std::string ProgressReporter::Fitted(const std::string& line) const {
  if (columns_ < 2) return line;
  size_t characters = 0;
  for (size_t byte = 0; byte < line.size(); ++byte) {
    if ((static_cast<unsigned char>(line[byte]) & 0xC0) == 0x80) continue;
    if (++characters == columns_) return line.substr(0, byte);
  }
  return line;
}

void ProgressReporter::Redraw(const std::string* kept) {
  // To the start of the first line drawn, then each line cleared and
  // written again. The block never shrinks on screen: a copy that ends
  // leaves a line above it in place of its own.
  std::string text = "\r";
  if (lines_drawn_ > 1) text += "\033[" + std::to_string(lines_drawn_ - 1) + "A";
  if (kept != nullptr) text += "\033[K" + *kept + "\n";
  for (size_t line_idx = 0; line_idx < running_.size(); ++line_idx) {
    if (line_idx > 0) text += "\n";
    text += "\033[K" + Fitted(running_[line_idx].text);
  }
  lines_drawn_ = running_.size();
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

void ProgressReporter::Show(const CopyProgress* copy, std::string text) {
  // A target path may hold the password, as any printed text may.
  text = MaskPrintedText(text);
  std::lock_guard lock(mutex_);
  if (!redraw_) {
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
    return;
  }
  const auto line = std::find_if(running_.begin(), running_.end(),
                                 [copy](const RunningLine& running) { return running.copy == copy; });
  if (line == running_.end()) {
    running_.push_back({copy, std::move(text)});
  } else {
    line->text = std::move(text);
  }
  Redraw(nullptr);
}

void ProgressReporter::End(const CopyProgress* copy, const std::string* summary) {
  std::string masked;
  if (summary != nullptr) {
    masked = MaskPrintedText(*summary);
    summary = &masked;
  }
  std::lock_guard lock(mutex_);
  if (!redraw_) {
    if (summary != nullptr) {
      std::fprintf(out_, "%s\n", summary->c_str());
      std::fflush(out_);
    }
    return;
  }
  const auto line = std::find_if(running_.begin(), running_.end(),
                                 [copy](const RunningLine& running) { return running.copy == copy; });
  std::string kept;
  if (summary != nullptr) {
    kept = *summary;
  } else if (line != running_.end()) {
    kept = Fitted(line->text);
  } else {
    return;
  }
  if (line != running_.end()) running_.erase(line);
  Redraw(&kept);
}

CopyProgress::CopyProgress(ProgressReporter* reporter, int statement_number,
                           std::string target, const std::string& range_name)
    : reporter_(reporter),
      label_("copy " + std::to_string(statement_number) +
             (range_name.empty() ? "" : ", " + range_name)),
      target_(std::move(target)) {
  if (reporter_ == nullptr) return;
  start_ = reporter_->now_();
  next_refresh_ = start_ + kRefreshInterval;
}

CopyProgress::~CopyProgress() {
  // A failed copy: its last line stays, so that the error starts on a line
  // of its own.
  if (reporter_ != nullptr && !finished_) reporter_->End(this, nullptr);
}

double CopyProgress::Seconds() const {
  return std::chrono::duration<double>(reporter_->now_() - start_).count();
}

void CopyProgress::MaybeRefresh(uint64_t bytes_written, uint64_t bytes_buffered) {
  const ProgressReporter::Clock::time_point now = reporter_->now_();
  if (now < next_refresh_) return;
  next_refresh_ = now + kRefreshInterval;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Until a row group is full nearly everything is still in the writer.
  std::string size = FormatBytes(bytes_written) + " written";
  if (bytes_buffered > 0) size += " + " + FormatBytes(bytes_buffered) + " buffered";
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.0f rows/s, %.1f s",
                seconds > 0 ? static_cast<double>(rows_) / seconds : 0.0, seconds);
  reporter_->Show(this, label_ + " " + Quote(target_) + ": " + RowCount(rows_) + ", " +
                            size + ", " + rate);
}

void CopyProgress::Finish(const std::vector<std::string>& files, uint64_t bytes_written) {
  if (reporter_ == nullptr) return;
  finished_ = true;
  std::string names;
  for (const std::string& file : files) {
    if (!names.empty()) names += ' ';
    names += Quote(file);
  }
  char figures[80];
  std::snprintf(figures, sizeof figures, ", %llu bytes, %.1f s",
                static_cast<unsigned long long>(bytes_written), Seconds());
  const std::string summary =
      label_ + " done: " + names + ", " + RowCount(rows_) + figures;
  reporter_->End(this, &summary);
}

}  // namespace rowhaul::app
