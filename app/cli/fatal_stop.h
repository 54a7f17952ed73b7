// The fatal stop: how every error after option parsing ends the run.
#pragma once

#include <string>

#include "base/status.h"

namespace rowhaul::app {

// Where the run stopped. Never holds the connection descriptor or string,
// which may carry a password.
struct StopPoint {
  std::string step;         // "connect", "read copy list", "query", ...
  std::string driver_name;  // set for the connection steps
  int copy_number = 0;      // the copy statement's piece number; 0: none
  std::string target_path;
};

// "panic: MESSAGE\n\n" followed by the trace of `where`, the password set
// by SetPrintedTextSecret masked in both.
std::string FatalStopText(const Status& status, const StopPoint& where);

// Writes FatalStopText to standard error and exits with status 2.
[[noreturn]] void FatalStop(const Status& status, const StopPoint& where);

// Makes a failed allocation, on any thread, end the run the same way:
// "panic: out of memory" and status 2, instead of an uncaught exception.
void InstallOutOfMemoryStop();

// Makes an exception that escapes a worker thread end the run as an error:
// "panic: WHAT" and status 2, the password masked, instead of an abort.
void InstallEscapedErrorStop();

}  // namespace rowhaul::app
