#include "app/connect/server_wait.h"

#include <string>

namespace rowhaul::app {
namespace {

std::string DurationText(std::chrono::milliseconds duration) {
  const int64_t ms = duration.count();
  if (ms % 1000 != 0) return std::to_string(ms) + "ms";
  return std::to_string(ms / 1000) + "s";
}

// A connection the system refused, or an address it could not look up or
// reach, was answered, however long the answer took: such failures read
// "dial tcp ...", and only a dial that timed out says so.
bool IsAnsweredDial(const std::string& message) {
  return message.starts_with("dial tcp") && message.find("timed out") == std::string::npos &&
         message.find("timeout") == std::string::npos;
}

}  // namespace

Status ServerWait::Explain(Status status, std::string_view what) const {
  if (status.ok() || limit_.count() == 0 || Clock::now() - started_ < limit_) return status;
  if (IsAnsweredDial(status.message())) return status;
  return Status::Error("timeout: the server sent nothing for " + DurationText(limit_) +
                       " while " + std::string(what) + " (" + status.message() + ")");
}

}  // namespace rowhaul::app
