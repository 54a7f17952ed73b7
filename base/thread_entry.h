// What a thread's entry function does with an exception that reaches it.
// Left alone, it ends the process through std::terminate: abort, status 134,
// no message, and nothing the run registered for removal removed. A thread
// body run through CatchAtThreadEntry ends the run as an error does instead.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <new>

namespace rowhaul {

// Ends the process after an exception escaped a thread; `what` is its text.
// Must not return.
using EscapedErrorStop = void (*)(const char* what);

namespace internal {

// Allocates nothing: memory may be what ran out.
[[noreturn]] inline void DefaultEscapedErrorStop(const char* what) {
  static constexpr char kPrefix[] = "panic: ";
  [[maybe_unused]] ssize_t written = ::write(2, kPrefix, sizeof(kPrefix) - 1);
  written = ::write(2, what, std::strlen(what));
  written = ::write(2, "\n", 1);
  ::_exit(2);
}

inline std::atomic<EscapedErrorStop> escaped_error_stop{&DefaultEscapedErrorStop};

}  // namespace internal

// Replaces the stop (by default: "panic: WHAT" on standard error, status 2),
// so that the program can route it through its own fatal stop.
inline void SetEscapedErrorStop(EscapedErrorStop stop) {
  internal::escaped_error_stop.store(
      stop != nullptr ? stop : &internal::DefaultEscapedErrorStop);
}

[[noreturn]] inline void StopOnEscapedError(const char* what) noexcept {
  internal::escaped_error_stop.load()(what);
  internal::DefaultEscapedErrorStop(what);  // a stop that returned
}

// A failed allocation ends the run through the installed new-handler, the
// same way as one that operator new reports.
[[noreturn]] inline void StopOnOutOfMemory() noexcept {
  if (const std::new_handler handler = std::get_new_handler()) handler();
  StopOnEscapedError("out of memory");
}

// Runs `body`, the whole work of a thread, and stops the run on any
// exception that leaves it.
template <typename Body>
void CatchAtThreadEntry(Body&& body) noexcept {
  try {
    body();
  } catch (const std::bad_alloc&) {
    StopOnOutOfMemory();
  } catch (const std::exception& error) {
    StopOnEscapedError(error.what());
  } catch (...) {
    StopOnEscapedError("unknown error");
  }
}

}  // namespace rowhaul
