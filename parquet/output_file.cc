/*
 * Writes a whole buffer to a file descriptor, going on after short writes and interrupted calls,
 * and counts accepted bytes even if a later write fails.
 */
#include "parquet/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rowhaul::parquet {

Status FdOutputFile::Append(std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd_, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Status::Error("write " + path_ + ": " + std::strerror(errno));
    }
    data.remove_prefix(static_cast<size_t>(written));
    bytes_written_ += static_cast<uint64_t>(written);
  }
  return Status::Ok();
}

}  // namespace rowhaul::parquet
