#include "base/thread_entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include "base/huge_page_allocator.h"

namespace rowhaul {
namespace {

void StopWithOutOfMemoryNote() {
  static constexpr char kText[] = "handler: out of memory\n";
  [[maybe_unused]] const ssize_t written = ::write(2, kText, sizeof(kText) - 1);
  ::_exit(3);
}

void StopWithOwnNote(const char* what) {
  std::fprintf(stderr, "own stop: %s\n", what);
  std::fflush(stderr);
  ::_exit(4);
}

// Runs `body` as the whole work of a second thread, as the tool's threads
// run theirs.
void OnThread(std::function<void()> body) {
  std::thread thread([&] { CatchAtThreadEntry(body); });
  thread.join();
}

// Without the catch, each of these ends the process through std::terminate
// (abort, status 134, nothing printed).
TEST(ThreadEntryDeathTest, AnEscapingExceptionEndsTheRunAsAnError) {
  struct Case {
    const char* name;
    std::function<void()> body;
    int status;
    const char* output;
  };
  const Case kCases[] = {
      {"exception", [] { throw std::runtime_error("disk on fire"); }, 2,
       "^panic: disk on fire\n$"},
      {"not an exception", [] { throw 42; }, 2, "^panic: unknown error\n$"},
      {"own stop",
       [] {
         SetEscapedErrorStop(StopWithOwnNote);
         throw std::runtime_error("disk on fire");
       },
       4, "^own stop: disk on fire\n$"},
      {"bad_alloc, no handler", [] { throw std::bad_alloc(); }, 2,
       "^panic: out of memory\n$"},
      {"bad_alloc",
       [] {
         std::set_new_handler(StopWithOutOfMemoryNote);
         throw std::bad_alloc();
       },
       3, "^handler: out of memory\n$"},
      // A failed mapping takes the new-handler's way, as operator new does.
      {"huge page block",
       [] {
         std::set_new_handler(StopWithOutOfMemoryNote);
         void* block = AllocateHugePageBlock(size_t{1} << 62);
         std::printf("%p", block);
       },
       3, "^handler: out of memory\n$"},
  };
  for (const Case& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_EXIT(OnThread(test_case.body), ::testing::ExitedWithCode(test_case.status),
                test_case.output);
  }
}

}  // namespace
}  // namespace rowhaul
