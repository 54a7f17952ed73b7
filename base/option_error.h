// The one wording of a refused option value, shared by the command line and
// the rooms that check values against what a driver or a file allows.
#pragma once

#include <string>
#include <string_view>

#include "base/quote.h"
#include "base/status.h"

namespace rowhaul {

// "invalid value \"TEXT\" for --NAME: REASON".
inline Status InvalidOptionValue(std::string_view name, std::string_view text,
                                 std::string_view reason) {
  return Status::Error("invalid value " + Quote(text) + " for --" + std::string(name) +
                       ": " + std::string(reason));
}

}  // namespace rowhaul
