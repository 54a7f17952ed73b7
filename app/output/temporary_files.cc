#include "app/output/temporary_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "base/thread_entry.h"

namespace rowhaul::app {
namespace {

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct Registry {
  std::mutex mutex;
  std::multiset<std::string> names;  // guarded by mutex
};

// Made before the waiting thread starts and never destroyed, so that a
// signal during the process's exit still finds it.
Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

// Runs on the waiting thread: an ordinary thread, not a signal handler, so
// it may take the lock and wait for a creation or a set of renames to end.
void RemoveFilesThenEnd(sigset_t signals) {
  int signal_number = 0;
  while (::sigwait(&signals, &signal_number) != 0) {
  }
  Registry& registry = TheRegistry();
  registry.mutex.lock();  // kept: the process ends below
  for (const std::string& name : registry.names) ::unlink(name.c_str());
  ::signal(signal_number, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal_number);
  std::_Exit(128 + signal_number);  // only if the default action were to go on
}

}  // namespace

void RemoveTemporaryFilesOnSignal() {
  TheRegistry();
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : kTerminatingSignals) sigaddset(&signals, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] { CatchAtThreadEntry([&] { RemoveFilesThenEnd(signals); }); }).detach();
}

TemporaryFilesLock::TemporaryFilesLock() : lock_(TheRegistry().mutex) {}

int CreateTemporaryFile(const std::string& path, mode_t mode) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto registered = registry.names.insert(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    const int open_errno = errno;
    registry.names.erase(registered);
    errno = open_errno;
  }
  return fd;
}

int LinkTemporaryFile(int fd, const std::string& path) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto registered = registry.names.insert(path);
  // Through /proc the link needs no privilege; without /proc, AT_EMPTY_PATH
  // does (CAP_DAC_READ_SEARCH).
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int linked =
      ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  if (linked != 0 && errno == ENOENT) {
    linked = ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
  }
  if (linked != 0) {
    const int link_errno = errno;
    registry.names.erase(registered);
    errno = link_errno;
  }
  return linked;
}

void ForgetTemporaryFile(const std::string& path, const TemporaryFilesLock&) {
  std::multiset<std::string>& names = TheRegistry().names;
  if (const auto found = names.find(path); found != names.end()) names.erase(found);
}

void ForgetTemporaryFile(const std::string& path) {
  const TemporaryFilesLock held;
  ForgetTemporaryFile(path, held);
}

}  // namespace rowhaul::app
