#include "app/output/target_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rowhaul::app {
namespace {

// The target path opened directly; closed on destruction whatever happened.
class DirectTarget : public TargetFile {
 public:
  explicit DirectTarget(int fd) : fd_(fd) {}
  ~DirectTarget() override { ::close(fd_); }
  DirectTarget(const DirectTarget&) = delete;
  DirectTarget& operator=(const DirectTarget&) = delete;

  int fd() const override { return fd_; }
  Status Commit() override { return Status::Ok(); }

 private:
  int fd_;
};

}  // namespace

Result<std::unique_ptr<TargetFile>> OpenTargetFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Status::Error("open " + path + ": " + std::strerror(errno));
  return std::unique_ptr<TargetFile>(std::make_unique<DirectTarget>(fd));
}

}  // namespace rowhaul::app
