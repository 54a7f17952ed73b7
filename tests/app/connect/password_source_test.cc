#include "app/connect/password_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/connect/open_database.h"
#include "tests/sql/fake_driver.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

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
      {"s3cret\n", "s3cret"},       {"s3cret", "s3cret"},
      {"s3cret\r\nsecond\n", "s3cret"}, {"", ""},
      {"\nlater", ""},              {" a b=c \n", " a b=c "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string path = WriteFile(dir, "pw", c.content, 0600);
    Result<std::string> password = ReadPasswordFile(path);
    ASSERT_TRUE(password.ok()) << password.status().message();
    EXPECT_EQ(*password, c.password);
  }
}

TEST(PasswordSourceTest, RefusesFilesOthersCanReachAndNonFiles) {
  const testing::TempDir dir;
  const std::string open = WriteFile(dir, "open", "pw\n", 0644);
  const std::string group = WriteFile(dir, "group", "pw\n", 0640);
  const std::string other_write = WriteFile(dir, "ow", "pw\n", 0602);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {open, "password file \"" + open +
                 "\": permissions 0644 are too open; it must not be accessible by "
                 "group or others (chmod 600)"},
      {group, "password file \"" + group + "\": permissions 0640 are too open; it must "
                  "not be accessible by group or others (chmod 600)"},
      {other_write, "password file \"" + other_write + "\": permissions 0602 are too open; "
                        "it must not be accessible by group or others (chmod 600)"},
      {dir.path(), "password file \"" + dir.path() + "\": not a regular file"},
      {dir.File("missing"),
       "password file \"" + dir.File("missing") + "\": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::string> password = ReadPasswordFile(c.path);
    ASSERT_FALSE(password.ok());
    EXPECT_EQ(password.status().message(), c.message);
  }
}

TEST(PasswordSourceTest, DescriptorThenFileThenEnvironment) {
  const testing::TempDir dir;
  const std::string file = WriteFile(dir, "pw", "from-file\n", 0600);
  const std::string bad_file = WriteFile(dir, "bad", "x\n", 0644);
  const struct {
    const char* name;
    std::string descriptor;
    PasswordFallback fallback;
    std::string dsn;  // empty: the open fails
  } cases[] = {
      {"descriptor wins", "user=u password=given", {file, "from-env"},
       "u:given@tcp(:)/?charset=utf8"},
      {"an empty password key still wins", "user=u password=", {file, "from-env"},
       "u:@tcp(:)/?charset=utf8"},
      {"descriptor wins over a bad file", "user=u password=given", {bad_file, {}},
       "u:given@tcp(:)/?charset=utf8"},
      {"file before environment", "user=u", {file, "from-env"},
       "u:from-file@tcp(:)/?charset=utf8"},
      {"environment", "user=u", {"", "from-env"}, "u:from-env@tcp(:)/?charset=utf8"},
      {"nothing", "user=u", {"", {}}, "u:@tcp(:)/?charset=utf8"},
      {"bad file stops the open", "user=u", {bad_file, "from-env"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = testing::RegisterFakeDriver("mysql");
    auto db = OpenDatabase("mysql", c.descriptor, {.password = c.fallback, .connection = {}});
    if (c.dsn.empty()) {
      ASSERT_FALSE(db.ok());
      EXPECT_NE(db.status().message().find("are too open"), std::string::npos);
      EXPECT_TRUE(server->dsns.empty());
    } else {
      ASSERT_TRUE(db.ok()) << db.status().message();
      EXPECT_EQ(server->dsns, std::vector<std::string>{c.dsn});
    }
  }
}

}  // namespace
}  // namespace rowhaul::app
