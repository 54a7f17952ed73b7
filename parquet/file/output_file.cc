/*
 * Writes byte strings to a file descriptor, looping until the kernel has taken all of them. Append
 * sends one piece with write, while AppendAll gathers many into writev calls. Both retry
 * interrupted calls, turn other failures into an error naming the path, and add each successful
 * count to bytes_written_, so after an error it still tells how much was written.
 */
#include "parquet/file/output_file.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace rowhaul::parquet {

Status FdOutputFile::Append(std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd_, data.data(), data.size());
    if (written < 0) {
      // EINTR means nothing was written, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return Status::Error("write " + path_ + ": " + std::strerror(errno));
    }
    data.remove_prefix(static_cast<size_t>(written));
    bytes_written_ += static_cast<uint64_t>(written);
  }
  return Status::Ok();
}

Status FdOutputFile::AppendAll(std::span<const std::string_view> pieces) {
  std::vector<iovec> batch;
  while (!pieces.empty()) {
    // writev refuses more than IOV_MAX entries at once.
    const size_t count = std::min<size_t>(pieces.size(), IOV_MAX);
    batch.clear();
    for (const std::string_view piece : pieces.first(count)) {
      // Empty pieces are dropped because a batch holding only those would make writev return 0 and
      // the loop below never advance.
      if (!piece.empty()) batch.push_back({const_cast<char*>(piece.data()), piece.size()});
    }
    pieces = pieces.subspan(count);
    // A short write leaves the rest of the batch, from the first byte not
    // written on.
    size_t first = 0;
    while (first < batch.size()) {
      const ssize_t written =
          ::writev(fd_, batch.data() + first, static_cast<int>(batch.size() - first));
      if (written < 0) {
        if (errno == EINTR) continue;
        return Status::Error("write " + path_ + ": " + std::strerror(errno));
      }
      bytes_written_ += static_cast<uint64_t>(written);
      // With pieces of 4 and 6 bytes and 7 written, the first is used up and the second keeps its
      // last 3.
      for (size_t left = static_cast<size_t>(written); left > 0;) {
        iovec& piece = batch[first];
        const size_t taken = std::min(left, piece.iov_len);
        piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
        piece.iov_len -= taken;
        left -= taken;
        if (piece.iov_len == 0) ++first;
      }
    }
  }
  return Status::Ok();
}

}  // namespace rowhaul::parquet
