#include "app/connect/option_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

std::string Write(const std::string& path, const std::string& text, mode_t mode = 0600) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
  return path;
}

TEST(OptionFilesTest, WhichFilesAreReadInWhichOrder) {
  OptionFileEnvironment environment;
  environment.system_files = {"/etc/my.cnf", "/etc/mysql/my.cnf"};
  environment.home = "/home/u";
  environment.mysql_home = "/srv/mysql";
  using Files = std::vector<OptionFileToRead>;
  EXPECT_EQ(OptionFilesToRead("", "", environment), Files{});
  EXPECT_EQ(OptionFilesToRead("/a.cnf", "", environment), (Files{{"/a.cnf", true}}));
  EXPECT_EQ(OptionFilesToRead("", "/x.cnf", environment),
            (Files{{"/etc/my.cnf", false},
                   {"/etc/mysql/my.cnf", false},
                   {"/srv/mysql/my.cnf", false},
                   {"/x.cnf", true},
                   {"/home/u/.my.cnf", false}}));
  environment.mariadb_home = "/srv/mariadb";  // wins over MYSQL_HOME
  environment.home.clear();
  EXPECT_EQ(OptionFilesToRead("", "/x.cnf", environment),
            (Files{{"/etc/my.cnf", false},
                   {"/etc/mysql/my.cnf", false},
                   {"/srv/mariadb/my.cnf", false},
                   {"/x.cnf", true}}));
}

TEST(OptionFilesTest, LaterFilesAndIncludesWinAndOnlyTwoGroupsCount) {
  const testing::TempDir dir;
  const std::string first = Write(dir.File("first.cnf"),
                                  "[client]\nhost=first\nport=1\nuser=u1\n"
                                  "[mysql]\ndatabase=not-read\n"
                                  "[client]\n!include sub/inc.cnf\nsocket=/s1\n");
  Write(dir.File("sub/inc.cnf"), "[rowhaul]\nport=2\n!includedir ../conf.d\n");
  Write(dir.File("conf.d/20-b.cnf"), "[client]\nuser=from-b\n");
  Write(dir.File("conf.d/10-a.cnf"), "[client]\nuser=from-a\ndatabase=a\n");
  Write(dir.File("conf.d/30-c.txt"), "[client]\nuser=not-a-cnf-file\n");
  const std::string second =
      Write(dir.File("second.cnf"), "[CLIENT]\nhost=second\nflag\n");
  Result<std::map<std::string, FileSetting>> settings =
      ReadOptionFiles({{first, true}, {dir.File("missing.cnf"), false}, {second, true}});
  ASSERT_TRUE(settings.ok()) << settings.status().message();
  std::map<std::string, std::string> values;
  for (const auto& [name, setting] : *settings) values[name] = setting.value;
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"host", "second"},
                                                        {"port", "2"},
                                                        {"user", "from-b"},
                                                        {"database", "a"},
                                                        {"socket", "/s1"},
                                                        {"flag", ""}}));
  EXPECT_EQ(settings->at("port").path, dir.File("sub/inc.cnf"));
  EXPECT_EQ(settings->at("port").line_number, 2);
  EXPECT_EQ(settings->at("user").path, dir.File("sub/../conf.d/20-b.cnf"));
  EXPECT_FALSE(settings->at("flag").has_value);
  EXPECT_TRUE(settings->at("host").has_value);
}

TEST(OptionFilesTest, FailuresNameTheFile) {
  const testing::TempDir dir;
  const std::string open_password =
      Write(dir.File("open.cnf"), "[client]\npassword=secret\n", 0644);
  const std::string open_elsewhere = Write(
      dir.File("elsewhere.cnf"), "[mysql]\npassword=secret\n[client]\nuser=u\n", 0644);
  const std::string loop = Write(dir.File("loop.cnf"), "!include loop.cnf\n");
  const std::string bad = Write(dir.File("bad.cnf"), "[client]\npassword=\"secret\n");
  const std::string includes_missing =
      Write(dir.File("inc.cnf"), "[client]\n!include nowhere.cnf\n");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {open_password,
       "option file \"" + open_password +
           "\": holds a password, and its permissions 0644 are too open; it "
           "must not be accessible by group or others (chmod 600)"},
      {loop, "option file \"" + dir.File("loop.cnf") +
                 "\": includes nested more than 10 deep; do they include each other?"},
      {bad,
       "option file \"" + bad + "\": line 2: a quoted value lacks its closing quote"},
      {includes_missing,
       "option file \"" + dir.File("nowhere.cnf") + "\": No such file or directory"},
      {dir.File("absent.cnf"),
       "option file \"" + dir.File("absent.cnf") + "\": No such file or directory"},
      {dir.path(), "option file \"" + dir.path() + "\": is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::map<std::string, FileSetting>> settings =
        ReadOptionFiles({{c.path, true}});
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ(settings.status().message(), c.message);
  }
  // A password in a group that is not read does not make the file secret.
  EXPECT_TRUE(ReadOptionFiles({{open_elsewhere, true}}).ok());
}

TEST(OptionFilesTest, TheSystemsOwnFilesParse) {
  for (const std::string& path : OptionFileEnvironment().system_files) {
    SCOPED_TRACE(path);
    Result<std::map<std::string, FileSetting>> settings =
        ReadOptionFiles({{path, false}});
    EXPECT_TRUE(settings.ok()) << settings.status().message();
  }
}

}  // namespace
}  // namespace rowhaul::app
