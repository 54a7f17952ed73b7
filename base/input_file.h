// Reads a whole input a user named (an option file, a copy list, a password
// file, a manifest): bounded in size, and for a pipe or a device, bounded in
// how long it waits for its writer. A refusal says what the path is, so that
// a FIFO, a socket or an endless device is named as such, never waited on
// for good or read until memory runs out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/status.h"

namespace rowhaul {

struct InputLimits {
  size_t max_bytes = size_t{1} << 20;
  // How long a pipe or a device may keep the reader waiting for its next
  // bytes; zero: as long as it takes (as cat waits).
  std::chrono::milliseconds wait{0};
  // Said after the size in the refusal: "larger than 1 MiB; LIMIT_NOTE".
  std::string_view limit_note = "not a file this tool reads";
  // Stop once a line feed is read (the size limit then bounds the first
  // line). A pipe or a socket is then read a byte at a time, so that
  // nothing after the first line is taken from whoever writes it.
  bool first_line_only = false;
};

struct InputText {
  std::string text;
  bool regular = false;  // a regular file (permissions then mean something)
  mode_t mode = 0;       // as fstat saw it
};

// The whole content of `path`, or a Status whose message is the reason only
// ("is a directory", "a pipe that no writer opened within 2s", "larger than
// 1 MiB; ..."): callers put the path and what it is for in front. ENOENT
// keeps strerror's words, so callers may treat a missing file as absent.
Result<InputText> ReadInputFile(const std::string& path, const InputLimits& limits);

// The same for an open descriptor (standard input); `fd` stays open.
Result<InputText> ReadInputDescriptor(int fd, const InputLimits& limits);

// "1 MiB", "64 KiB", "300 bytes": a size limit as refusals print it.
std::string SizeLimitText(size_t bytes);

// "2s", "1500ms": a wait as refusals print it.
std::string WaitText(std::chrono::milliseconds wait);

}  // namespace rowhaul
