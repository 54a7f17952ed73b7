// --copy-file: the copy list read from a file, or from standard input for
// "-", in the syntax of --copy.
#pragma once

#include <chrono>
#include <string>

#include "base/status.h"

namespace rowhaul::app {

inline constexpr char kStandardInputName[] = "-";

// The largest copy list a file may hold.
inline constexpr size_t kCopyFileMaxBytes = size_t{1} << 20;

// The whole file, at most kCopyFileMaxBytes, without the byte-order mark
// it may begin with. A named FIFO or device that
// keeps the reader waiting longer than `wait` (when not zero) is refused;
// standard input is waited for as long as it takes, as cat does. Fails
// with `copy file "PATH": REASON`, also when the file holds no copy
// statement at all (only white space, comments and ";").
Result<std::string> ReadCopyFile(
    const std::string& path,
    std::chrono::milliseconds wait = std::chrono::milliseconds(0));

}  // namespace rowhaul::app
