#include "app/cli/fatal_stop.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "base/quote.h"
#include "base/secret_mask.h"

namespace rowhaul::app {

std::string FatalStopText(const Status& status, const StopPoint& where) {
  std::string text = status.message() + "\n\n";
  if (where.copy_number > 0) {
    text += "rowhaul stopped in copy statement " + std::to_string(where.copy_number) + "\n";
    text += "\tstep: " + where.step + "\n";
    text += "\ttarget: " + Quote(where.target_path) + "\n";
  } else {
    text += "rowhaul stopped before copying\n";
    text += "\tstep: " + where.step + "\n";
  }
  if (!where.driver_name.empty()) text += "\tdriver: " + Quote(where.driver_name) + "\n";
  return "panic: " + MaskPrintedText(text);
}

void FatalStop(const Status& status, const StopPoint& where) {
  const std::string text = FatalStopText(status, where);
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  // Skip destructors: backends may still run connection threads, and
  // nothing but the already-closed result needs releasing.
  ::_exit(2);
}

namespace {

// Runs where memory has run out, so it allocates nothing: a fixed text and
// the raw write and exit calls.
void OutOfMemoryStop() {
  static constexpr char kText[] =
      "panic: out of memory\n\nrowhaul stopped: an allocation failed\n";
  std::fflush(stdout);
  [[maybe_unused]] const ssize_t written = ::write(2, kText, sizeof(kText) - 1);
  ::_exit(2);
}

}  // namespace

void InstallOutOfMemoryStop() { std::set_new_handler(OutOfMemoryStop); }

}  // namespace rowhaul::app
