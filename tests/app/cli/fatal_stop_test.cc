#include "app/cli/fatal_stop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "base/secret_mask.h"
#include "base/thread_entry.h"

// AddressSanitizer's operator new reports a failed allocation and aborts by
// itself, before any new-handler runs, so there is nothing to test under it.
#if defined(__SANITIZE_ADDRESS__)
#define ROWHAUL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROWHAUL_ADDRESS_SANITIZER 1
#endif
#endif

namespace rowhaul::app {
namespace {

using namespace std::string_literals;

// More than any machine can give, yet below the size limit of a vector.
size_t HugeSize() {
  volatile size_t size = size_t{1} << 62;
  return size;
}

// A message from a server or a file reaches the terminal with its control
// characters escaped; ordinary text, line feeds and tabs as they were.
TEST(FatalStopTest, ControlCharactersOfAMessageEscaped) {
  StopPoint where;
  where.step = "query";
  where.copy_number = 2;
  where.target_path = "t\x1b.parquet";
  const std::string trace =
      "\n\nrowhaul stopped in copy statement 2\n\tstep: query\n\ttarget: "
      "\"t\\x1b.parquet\"\n";
  const struct {
    std::string message;
    std::string shown;
  } cases[] = {
      {"Error 1064 (42000): near 'x\n  FROM t' at line 2\tcol",
       "Error 1064 (42000): near 'x\n  FROM t' at line 2\tcol"},
      {"caf\xc3\xa9 \xe4\xb8\xad latin1 \xe9 \\x1b",
       "caf\xc3\xa9 \xe4\xb8\xad latin1 \xe9 \\x1b"},
      {"table \x1b[2J\x1b]0;title\x07gone\r\b\x7f",
       "table \\x1b[2J\\x1b]0;title\\agone\\r\\b\\x7f"},
      {"nul \0 and \xc2\x9b"
       "31m"s,
       "nul \\x00 and \\u009b31m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(FatalStopText(Status::Error(c.message), where),
              "panic: " + c.shown + trace);
  }
}

TEST(FatalStopDeathTest, FailedAllocationEndsInTheFatalStop) {
#ifdef ROWHAUL_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer handles failed allocations itself";
#endif
  EXPECT_EXIT(
      {
        InstallOutOfMemoryStop();
        std::vector<char> huge(HugeSize());
      },
      ::testing::ExitedWithCode(2), "^panic: out of memory\n\n");
  EXPECT_EXIT(
      {
        InstallOutOfMemoryStop();
        std::thread worker([] { std::vector<char> huge(HugeSize()); });
        worker.join();
      },
      ::testing::ExitedWithCode(2), "^panic: out of memory\n\n");
}

// An exception that leaves a worker thread's body ends the run as an error,
// with the password masked, instead of std::terminate's abort.
TEST(FatalStopDeathTest, ExceptionEscapingAThreadEndsInTheFatalStop) {
  EXPECT_EXIT(
      {
        InstallEscapedErrorStop();
        SetPrintedTextSecret("s3cret");
        std::thread worker([] {
          CatchAtThreadEntry(
              [] { throw std::runtime_error("parse failed near s3cret"); });
        });
        worker.join();
      },
      ::testing::ExitedWithCode(2),
      "^panic: parse failed near x+\n\nrowhaul stopped: an error escaped a worker "
      "thread\n$");
}

}  // namespace
}  // namespace rowhaul::app
