#include "app/copy/copy_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

using namespace std::chrono_literals;

constexpr char kList[] = "COPY (SELECT 1) TO 'a.parquet';\n";

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every kind of input a copy file may name: read whole, or refused with the
// path and what it is, never waited on or read without end.
TEST(CopyFileTest, BoundedInputsNamedInRefusals) {
  testing::TempDir dir;
  const std::string fifo = dir.File("list.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // At the limit, statements padded with blanks.
  std::string full = kList;
  full.resize(kCopyFileMaxBytes, ' ');
  WriteFile(dir.File("full.sql"), full);
  WriteFile(dir.File("over.sql"), full + " ");
  WriteFile(dir.File("comments.sql"),
            "-- nothing yet; # (a) 'b'\n/* COPY (SELECT 1) TO 'x' */");
  const struct {
    std::string name;
    std::string path;
    std::string error;  // empty: read whole
  } cases[] = {
      {"a list at the size limit", dir.File("full.sql"), ""},
      {"one byte more", dir.File("over.sql"),
       "copy file \"" + dir.File("over.sql") +
           "\": larger than 1 MiB; give a longer copy list in several runs"},
      {"an endless device", "/dev/zero",
       "copy file \"/dev/zero\": larger than 1 MiB; give a longer copy list in several "
       "runs"},
      {"a FIFO without a writer", fifo,
       "copy file \"" + fifo +
           "\": a pipe (FIFO) that no writer opened within 200ms "
           "(--timeout)"},
      {"a directory", dir.path(), "copy file \"" + dir.path() + "\": is a directory"},
      {"a missing file", dir.File("none.sql"),
       "copy file \"" + dir.File("none.sql") + "\": No such file or directory"},
      {"comments only", dir.File("comments.sql"),
       "copy file \"" + dir.File("comments.sql") + "\": holds no copy statement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    Result<std::string> read = ReadCopyFile(c.path, 200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << read.status().message();
      EXPECT_EQ(read->size(), kCopyFileMaxBytes);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.status().message(), c.error);
    }
  }
}

// A byte-order mark is no part of the first statement; bytes of one
// elsewhere are the statement's.
TEST(CopyFileTest, ByteOrderMarkAtTheStartDropped) {
  testing::TempDir dir;
  WriteFile(dir.File("bom.sql"), std::string("\xEF\xBB\xBF") + kList);
  Result<std::string> read = ReadCopyFile(dir.File("bom.sql"));
  ASSERT_TRUE(read.ok()) << read.status().message();
  EXPECT_EQ(*read, kList);
  WriteFile(dir.File("inner.sql"), std::string(kList) + "\xEF\xBB\xBF" + kList);
  read = ReadCopyFile(dir.File("inner.sql"));
  ASSERT_TRUE(read.ok()) << read.status().message();
  EXPECT_EQ(*read, std::string(kList) + "\xEF\xBB\xBF" + kList);
}

// A FIFO whose writer comes within the wait is read as it comes.
TEST(CopyFileTest, FifoWriterWithinTheWait) {
  testing::TempDir dir;
  const std::string fifo = dir.File("list.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] {
    std::this_thread::sleep_for(100ms);
    WriteFile(fifo, kList);
  });
  Result<std::string> read = ReadCopyFile(fifo, 5s);
  writer.join();
  ASSERT_TRUE(read.ok()) << read.status().message();
  EXPECT_EQ(*read, kList);
}

// Standard input is waited for as cat waits, whatever the wait given.
TEST(CopyFileTest, StandardInputWaitsForItsWriter) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const int saved_input = ::dup(STDIN_FILENO);
  ASSERT_GE(saved_input, 0);
  ASSERT_EQ(::dup2(pipe_ends[0], STDIN_FILENO), STDIN_FILENO);
  ::close(pipe_ends[0]);
  std::thread writer([write_end = pipe_ends[1]] {
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(::write(write_end, kList, sizeof kList - 1),
              static_cast<ssize_t>(sizeof kList - 1));
    ::close(write_end);
  });
  Result<std::string> read = ReadCopyFile("-", 10ms);
  writer.join();
  ::dup2(saved_input, STDIN_FILENO);
  ::close(saved_input);
  ASSERT_TRUE(read.ok()) << read.status().message();
  EXPECT_EQ(*read, kList);
}

}  // namespace
}  // namespace rowhaul::app
