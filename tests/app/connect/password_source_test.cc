#include "app/connect/password_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

using PasswordText = sql::ConnectionDescriptor::PasswordText;

std::string WriteFile(const testing::TempDir& dir, const std::string& name,
                      const std::string& content, mode_t mode) {
  const std::string path = dir.File(name);
  std::ofstream(path, std::ios::binary) << content;
  chmod(path.c_str(), mode);
  return path;
}

TEST(PasswordSourceTest, FileGivesItsFirstLineWithoutTheLineEnd) {
  const testing::TempDir dir;
  const struct {
    const char* content;
    const char* password;
  } cases[] = {
      {"s3cret\n", "s3cret"},
      {"s3cret", "s3cret"},
      {"s3cret\r\nsecond\n", "s3cret"},
      {" a b=c \n", " a b=c "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string path = WriteFile(dir, "pw", c.content, 0600);
    Result<std::string> password = ReadPasswordFile(path);
    ASSERT_TRUE(password.ok()) << password.status().message();
    EXPECT_EQ(*password, c.password);
  }
}

TEST(PasswordSourceTest, RefusesFilesOthersCanReachNonFilesAndEmptyFirstLines) {
  const testing::TempDir dir;
  const std::string open = WriteFile(dir, "open", "pw\n", 0644);
  const std::string group = WriteFile(dir, "group", "pw\n", 0640);
  const std::string other_write = WriteFile(dir, "ow", "pw\n", 0602);
  const std::string too_open =
      " are too open; it must not be accessible by group or others (chmod 600)";
  const std::string empty =
      "\": no password: its first line is empty (the password is the first line)";
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {open, "password file \"" + open + "\": permissions 0644" + too_open},
      {group, "password file \"" + group + "\": permissions 0640" + too_open},
      {other_write, "password file \"" + other_write + "\": permissions 0602" + too_open},
      {dir.path(),
       "password file \"" + dir.path() + "\": not a regular file, a pipe or a terminal"},
      {dir.File("missing"),
       "password file \"" + dir.File("missing") + "\": No such file or directory"},
      {WriteFile(dir, "empty", "", 0600), "password file \"" + dir.File("empty") + empty},
      {WriteFile(dir, "blank", "\nlater\n", 0600),
       "password file \"" + dir.File("blank") + empty},
      {WriteFile(dir, "crlf", "\r\n", 0600),
       "password file \"" + dir.File("crlf") + empty},
      {"/dev/null", "password file \"/dev/null" + empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::string> password = ReadPasswordFile(c.path);
    ASSERT_FALSE(password.ok());
    EXPECT_EQ(password.status().message(), c.message);
  }
}

TEST(PasswordSourceTest, NulBytesEndlessDevicesAndSilentPipesAreRefused) {
  using namespace std::chrono_literals;
  const testing::TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string nul = WriteFile(dir, "nul", std::string("pass\0word\n", 10), 0600);
  const std::string nul_later =
      WriteFile(dir, "nul-later", std::string("password\n\0\n", 11), 0600);
  const std::string long_line = WriteFile(dir, "long", std::string(2 << 20, 'x'), 0600);
  const struct {
    std::string path;
    std::string message;  // empty: read
  } cases[] = {
      {nul, "password file \"" + nul + "\": its first line holds a NUL byte"},
      {nul_later, ""},
      {"/dev/zero",
       "password file \"/dev/zero\": larger than 1 MiB; not a password file"},
      {long_line,
       "password file \"" + long_line + "\": larger than 1 MiB; not a password file"},
      {fifo, "password file \"" + fifo +
                 "\": a pipe (FIFO) that no writer opened within 200ms (--timeout)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    Result<std::string> password = ReadPasswordFile(c.path, 200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    if (c.message.empty()) {
      EXPECT_TRUE(password.ok()) << password.status().message();
      continue;
    }
    ASSERT_FALSE(password.ok());
    EXPECT_EQ(password.status().message(), c.message);
  }
}

TEST(PasswordSourceTest, PipesAreReadOnceWhateverTheirPermissions) {
  const testing::TempDir dir;
  // A named FIFO whose writer comes only after the reader waits for it.
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Never blocks: gives up after five seconds without a reader.
    for (int attempt = 0; attempt < 500; ++attempt) {
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        const std::string text = "from fifo\nnot read\n";
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "nobody opened the FIFO for reading";
  });
  Result<std::string> from_fifo = ReadPasswordFile(fifo);
  writer.join();
  ASSERT_TRUE(from_fifo.ok()) << from_fifo.status().message();
  EXPECT_EQ(*from_fifo, "from fifo");

  // An anonymous pipe by its /dev/fd name, as a process substitution gives
  // it; nothing past the first line is taken from it.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string text = "piped\nrest\n";
  ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(ends[1]);
  Result<std::string> from_pipe = ReadPasswordFile("/dev/fd/" + std::to_string(ends[0]));
  ASSERT_TRUE(from_pipe.ok()) << from_pipe.status().message();
  EXPECT_EQ(*from_pipe, "piped");
  char rest[16] = {};
  EXPECT_EQ(read(ends[0], rest, sizeof rest), 5);
  EXPECT_EQ(std::string(rest), "rest\n");
  close(ends[0]);
}

TEST(PasswordSourceTest, DescriptorThenFileThenEnvironmentThenOptionFile) {
  const testing::TempDir dir;
  const std::string file = WriteFile(dir, "pw", "from-file\n", 0600);
  const std::string bad_file = WriteFile(dir, "bad", "x\n", 0644);
  ConnectionPlan with_password;
  with_password.descriptor.password = "given";
  with_password.descriptor_has_password = true;
  with_password.option_file_password = "from-option-file";
  ConnectionPlan without_password;
  without_password.option_file_password = "from-option-file";
  const struct {
    const char* name;
    const ConnectionPlan& plan;
    PasswordFallback fallback;
    std::string password;  // empty: refused
    PasswordText text;
  } cases[] = {
      {"descriptor wins",
       with_password,
       {"", "from-env"},
       "given",
       PasswordText::kAsWritten},
      {"file before environment",
       without_password,
       {file, "from-env"},
       "from-file",
       PasswordText::kExact},
      {"environment before option file",
       without_password,
       {"", "from-env"},
       "from-env",
       PasswordText::kExact},
      {"option file",
       without_password,
       {"", {}},
       "from-option-file",
       PasswordText::kExact},
      {"nothing", ConnectionPlan{}, {"", {}}, "", PasswordText::kAsWritten},
      {"descriptor and file", with_password, {file, {}}, "", PasswordText::kAsWritten},
      {"bad file stops",
       without_password,
       {bad_file, "from-env"},
       "",
       PasswordText::kAsWritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<sql::ConnectionDescriptor> descriptor = ResolveCredentials(c.plan, c.fallback);
    if (c.password.empty() && std::string(c.name) != "nothing") {
      ASSERT_FALSE(descriptor.ok());
      continue;
    }
    ASSERT_TRUE(descriptor.ok()) << descriptor.status().message();
    EXPECT_EQ(descriptor->password, c.password);
    EXPECT_EQ(descriptor->password_text, c.text);
  }
  EXPECT_EQ(
      ResolveCredentials(with_password, {file, {}}).status().message(),
      "invalid value \"" + file +
          "\" for --password-file: the --db descriptor holds a password too; give the "
          "password in one place");
}

}  // namespace
}  // namespace rowhaul::app
