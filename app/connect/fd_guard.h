// Closes a file descriptor on every way out of a scope.
#pragma once

#include <unistd.h>

namespace rowhaul::app {

class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() { ::close(fd_); }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;

 private:
  int fd_;
};

}  // namespace rowhaul::app
