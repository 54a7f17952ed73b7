// --timeout as the user reads it: the backends end a wait for the server
// that exceeds the limit with their own connection error; a failure that
// ends a wait at least as long as the limit is reported as the timeout it
// was, naming what was being waited for. A refused or unreachable address
// is an answer, not silence, and keeps its own message.
#pragma once

#include <chrono>
#include <string_view>

#include "base/status.h"

namespace rowhaul::app {

class ServerWait {
 public:
  using Clock = std::chrono::steady_clock;

  // `limit` zero: no timeout, and failures pass unchanged.
  explicit ServerWait(std::chrono::milliseconds limit) : limit_(limit) {}

  // A wait for the server begins now.
  void Start() {
    if (limit_.count() > 0) started_ = Clock::now();
  }

  // `status` unchanged, unless it failed a wait of at least the limit:
  // then "timeout: the server sent nothing for 30s while WHAT (MESSAGE)".
  Status Explain(Status status, std::string_view what) const;

 private:
  std::chrono::milliseconds limit_;
  Clock::time_point started_{};
};

}  // namespace rowhaul::app
