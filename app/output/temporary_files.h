// The temporary files of --atomic and of the manifest that exist right now,
// and their removal when a terminating signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) arrives.
//
// The signals are blocked in every thread and taken by one thread that waits
// for them. It removes the files while holding the lock that creating a file
// and registering its name hold together, and that a set of renames holds
// throughout: a signal never falls between a file's creation and its
// registration, nor into the middle of a set of parts being put in place.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>

namespace rowhaul::app {

// Blocks the terminating signals in the calling thread, and so in every
// thread it starts later, and starts the thread that waits for them: it
// removes every registered file and ends the process by the same signal.
// Called once, before any other thread starts, and only with --atomic or a
// manifest.
void RemoveTemporaryFilesOnSignal();

// No signal's removal runs while one of these lives.
class TemporaryFilesLock {
 public:
  TemporaryFilesLock();

 private:
  std::unique_lock<std::mutex> lock_;
};

// Registers `path` and creates it, write-only, exclusively (never through an
// existing name or symlink) with `mode` less the umask, as one step. Returns
// the descriptor, or -1 with errno set and nothing registered.
int CreateTemporaryFile(const std::string& path, mode_t mode);

// Registers `path` and gives the unnamed file open at `fd` (made with
// O_TMPFILE) that name, as one step. Returns 0, or -1 with errno set and
// nothing registered; an existing `path` is EEXIST.
int LinkTemporaryFile(int fd, const std::string& path);

// Forgets `path`, which was removed or renamed. The caller holds the lock
// when the rename was part of a set.
void ForgetTemporaryFile(const std::string& path, const TemporaryFilesLock& held);
void ForgetTemporaryFile(const std::string& path);

}  // namespace rowhaul::app
