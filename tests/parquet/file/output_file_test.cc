// A file descriptor sink: pieces gathered into few writes arrive whole and
// in order, across short writes and more pieces than one call takes.
#include "parquet/file/output_file.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace rowhaul::parquet {
namespace {

void Ignore(int) {}

TEST(FdOutputFileTest, GatheredPiecesArriveWholeThroughShortWrites) {
  // More pieces than IOV_MAX, empty ones among them, and more bytes than a
  // pipe holds. A signal without SA_RESTART interrupts the writes while a
  // slow reader drains the pipe: a write that moved some bytes comes back
  // short, one that moved none fails with EINTR.
  struct sigaction action {};
  action.sa_handler = Ignore;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  std::vector<std::string> texts;
  for (int i = 0; i < IOV_MAX * 2 + 7; ++i) {
    texts.push_back(i % 9 == 0 ? "" : std::string(1 + i % 300, static_cast<char>('a' + i % 26)));
  }
  texts.push_back(std::string(200000, 'z'));
  std::string expected;
  std::vector<std::string_view> pieces;
  for (const std::string& text : texts) {
    expected += text;
    pieces.push_back(text);
  }

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string received;
  std::thread reader([&] {
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  std::atomic<bool> done = false;
  const pthread_t writer = pthread_self();
  std::thread interrupter([&] {
    while (!done) {
      pthread_kill(writer, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  FdOutputFile file(fds[1], "pipe");
  const Status status = file.AppendAll(pieces);
  done = true;
  interrupter.join();
  close(fds[1]);
  reader.join();
  close(fds[0]);
  sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(file.bytes_written(), expected.size());
  EXPECT_TRUE(received == expected);
}

TEST(FdOutputFileTest, GatheredWriteReportsTheSystemError) {
  FdOutputFile file(-1, "/some/out.parquet");
  const std::string_view pieces[] = {"PAR1", "page"};
  EXPECT_EQ(file.AppendAll(pieces).message(), "write /some/out.parquet: Bad file descriptor");
}

}  // namespace
}  // namespace rowhaul::parquet
