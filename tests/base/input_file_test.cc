/*
 * Checks that ReadInputFile returns the text of a readable path or a refusal with exact wording,
 * within bounded time and size. A temporary directory supplies ordinary files, a FIFO and a
 * socket, while device paths supply endless and empty input. A second test streams a FIFO from
 * another thread, and the last covers the helpers that spell out limits.
 */
#include "base/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace rowhaul {
namespace {

using namespace std::chrono_literals;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a caller reads it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every kind of path a user may name, and what the reader makes of it: the
// text, or a refusal that says what the path is. None may hang or grow.
TEST(InputFileTest, EveryKindOfPathIsReadOrNamed) {
  testing::TempDir dir;
  WriteFile(dir.File("small"), "a=1\n");
  WriteFile(dir.File("at-limit"), std::string(64, 'x'));
  WriteFile(dir.File("over-limit"), std::string(65, 'x'));
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.File("socket");
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  // Binding is what creates the socket's entry in the file system; the test needs only that path.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // The wait and the note both reappear in the expected refusals, so changing either means
  // changing the table.
  const InputLimits limits{
      .max_bytes = 64, .wait = 200ms, .limit_note = "not an option file"};
  // Each row sets exactly one of text and error. In the NUL row, the part before the NUL names the
  // existing small file, so a reader that stopped there would return a=1 instead of refusing.
  const struct {
    const char* name;
    std::string path;
    const char* text;   // nullptr: refused
    const char* error;  // the refusal's words
  } cases[] = {
      {"regular file", dir.File("small"), "a=1\n", nullptr},
      {"exactly the limit", dir.File("at-limit"),
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", nullptr},
      {"one byte over", dir.File("over-limit"), nullptr,
       "larger than 64 bytes; not an option file"},
      {"directory", dir.path(), nullptr, "is a directory"},
      {"fifo without writer", dir.File("fifo"), nullptr,
       "a pipe (FIFO) that no writer opened within 200ms (--timeout)"},
      {"socket", socket_path, nullptr, "is a socket, not a file"},
      {"endless device", "/dev/zero", nullptr,
       "larger than 64 bytes; not an option file"},
      {"empty device", "/dev/null", "", nullptr},
      {"missing", dir.File("missing"), nullptr, "No such file or directory"},
      {"missing folder", dir.File("none/file"), nullptr, "No such file or directory"},
      {"NUL in the path", dir.File("small") + std::string(1, '\0') + "x", nullptr,
       "the path holds a NUL byte"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Five seconds is far above the 200ms wait, so a slow machine passes but a blocked open or
    // endless read does not.
    const auto started = std::chrono::steady_clock::now();
    Result<InputText> read = ReadInputFile(test.path, limits);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    if (test.text != nullptr) {
      ASSERT_TRUE(read.ok()) << read.status().message();
      EXPECT_EQ(read->text, test.text);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.status().message(), test.error);
    }
  }
  ::close(listener);
}

TEST(InputFileTest, FifoIsReadWholeFromItsWriter) {
  testing::TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] {
    // The delay lets the reader normally arrive first and wait for a writer. Opening for writing
    // then blocks until the FIFO has a reader.
    std::this_thread::sleep_for(50ms);
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The pauses between pieces mean a reader that stopped at the first short read would return ab
    // instead of ababab.
    for (int piece = 0; piece < 3; ++piece) {
      ASSERT_EQ(::write(fd, "ab", 2), 2);
      std::this_thread::sleep_for(20ms);
    }
    ::close(fd);
  });
  Result<InputText> read = ReadInputFile(fifo, {.max_bytes = 1024, .wait = 2000ms});
  // Joined before the assertions, because returning with a joinable std::thread would end the
  // process.
  writer.join();
  ASSERT_TRUE(read.ok()) << read.status().message();
  EXPECT_EQ(read->text, "ababab");
  EXPECT_FALSE(read->regular);
}

TEST(InputFileTest, LimitsAreSpelledAsUsersWriteThem) {
  // A larger unit is used only when it divides evenly: 1 << 20 is 1 MiB, but 1000 stays in bytes
  // and 1500ms stays in milliseconds.
  EXPECT_EQ(SizeLimitText(1 << 20), "1 MiB");
  EXPECT_EQ(SizeLimitText(64 << 10), "64 KiB");
  EXPECT_EQ(SizeLimitText(1000), "1000 bytes");
  EXPECT_EQ(WaitText(2000ms), "2s");
  EXPECT_EQ(WaitText(1500ms), "1500ms");
}

}  // namespace
}  // namespace rowhaul
