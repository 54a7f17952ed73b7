#include "app/cli/fatal_stop.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <string_view>

#include "base/quote.h"
#include "base/secret_mask.h"
#include "base/thread_entry.h"
#include "base/utf8.h"

namespace rowhaul::app {
namespace {

bool IsTerminalControl(uint32_t code_point) {
  if (code_point == '\n' || code_point == '\t') return false;
  return code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0);
}

// A server's message or a file's text may hold control characters, which a
// terminal would obey: move the cursor, clear the screen, rewrite a line.
// Each is written as an escape instead (\r, \x1b, \u009b). Line feeds and
// tabs stay, as messages of several lines use them, and so do bytes that
// are not UTF-8 (a message in another encoding).
std::string TerminalSafe(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    uint32_t code_point = 0;
    const size_t length = DecodeUtf8(text, pos, &code_point);
    const size_t step = length == 0 ? 1 : length;
    if (length == 0 || !IsTerminalControl(code_point)) {
      safe.append(text.substr(pos, step));
    } else if (code_point < 0x80) {
      const std::string quoted = Quote(text.substr(pos, 1));
      safe.append(quoted, 1, quoted.size() - 2);
    } else {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code_point));
      safe += escape;
    }
    pos += step;
  }
  return safe;
}

}  // namespace

std::string FatalStopText(const Status& status, const StopPoint& where) {
  std::string text = status.message() + "\n\n";
  if (where.copy_number > 0) {
    text +=
        "rowhaul stopped in copy statement " + std::to_string(where.copy_number) + "\n";
    text += "\tstep: " + where.step + "\n";
    text += "\ttarget: " + Quote(where.target_path) + "\n";
  } else {
    text += "rowhaul stopped before copying\n";
    text += "\tstep: " + where.step + "\n";
  }
  if (!where.driver_name.empty()) text += "\tdriver: " + Quote(where.driver_name) + "\n";
  // Masked first: a password may hold a control character itself.
  return "panic: " + TerminalSafe(MaskPrintedText(text));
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

namespace {

[[noreturn]] void EscapedErrorStop(const char* what) {
  const std::string text =
      "panic: " +
      MaskPrintedText(std::string(what) +
                      "\n\nrowhaul stopped: an error escaped a worker thread\n");
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  ::_exit(2);
}

}  // namespace

void InstallEscapedErrorStop() { SetEscapedErrorStop(&EscapedErrorStop); }

}  // namespace rowhaul::app
