#include "app/connect/option_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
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

// What the reader writes to its warning stream, and the settings it read.
struct ReadWithWarnings {
  Result<std::map<std::string, FileSetting>> settings;
  std::string warnings;
};

ReadWithWarnings ReadCapturingWarnings(const std::vector<OptionFileToRead>& files,
                                       std::chrono::milliseconds wait = {}) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  Result<std::map<std::string, FileSetting>> settings =
      ReadOptionFiles(files, {.wait = wait, .warnings = stream});
  std::fclose(stream);
  std::string warnings(buffer, size);
  std::free(buffer);
  return {std::move(settings), std::move(warnings)};
}

TEST(OptionFilesTest, FilesOthersMayWriteAreSkippedWithTheClientsWarning) {
  const testing::TempDir dir;
  const std::string base = Write(dir.File("base.cnf"), "[client]\nhost=base\n");
  const struct {
    const char* name;
    mode_t mode;
    bool included;  // named by an !include line of a file that is read
    bool skipped;
  } cases[] = {
      {"world-writable", 0666, false, true},
      {"only others may write", 0602, false, true},
      {"group-writable", 0660, false, false},
      {"readable by all", 0644, false, false},
      {"world-writable, included", 0666, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        Write(dir.File("my.cnf"), "[rowhaul]\nhost=written\n", c.mode);
    const std::string named =
        c.included ? Write(dir.File("top.cnf"), "!include my.cnf\n") : file;
    const ReadWithWarnings read = ReadCapturingWarnings({{base, true}, {named, true}});
    ASSERT_TRUE(read.settings.ok()) << read.settings.status().message();
    EXPECT_EQ(read.settings->at("host").value, c.skipped ? "base" : "written");
    EXPECT_EQ(read.warnings,
              c.skipped ? "World-writable config file '" + file + "' is ignored\n" : "");
  }
  // A device anyone may write, such as /dev/null, is the system's.
  const ReadWithWarnings null = ReadCapturingWarnings({{"/dev/null", true}});
  ASSERT_TRUE(null.settings.ok()) << null.settings.status().message();
  EXPECT_EQ(null.warnings, "");
  // Control characters in the path do not reach the terminal.
  const std::string odd = Write(dir.File("a\x1b[2Jb.cnf"), "[client]\n", 0666);
  EXPECT_EQ(
      ReadCapturingWarnings({{odd, true}}).warnings,
      "World-writable config file '" + dir.File("a\\x1b[2Jb.cnf") + "' is ignored\n");
}

TEST(OptionFilesTest, TheClientsGroupsAreRead) {
  const testing::TempDir dir;
  const std::string file =
      Write(dir.File("my.cnf"),
            "[client-server]\nhost=h\n[client-mariadb]\nuser=u\n[mariadb]\nport=9\n"
            "[mysql]\ndatabase=d\n[client]\nsocket=/s\n[client-mariadb]\nsocket=/m\n");
  Result<std::map<std::string, FileSetting>> settings = ReadOptionFiles({{file, true}});
  ASSERT_TRUE(settings.ok()) << settings.status().message();
  std::map<std::string, std::string> values;
  for (const auto& [name, setting] : *settings) values[name] = setting.value;
  EXPECT_EQ(values, (std::map<std::string, std::string>{
                        {"host", "h"}, {"user", "u"}, {"socket", "/m"}}));
  EXPECT_LT(settings->at("host").order, settings->at("user").order);
}

TEST(OptionFilesTest, TheNumberOfFilesReadIsBounded) {
  for (const int included : {kMaxOptionFiles - 1, kMaxOptionFiles}) {
    SCOPED_TRACE(included);
    const testing::TempDir dir;
    const std::string top = Write(dir.File("top.cnf"), "[client]\n!includedir conf.d\n");
    char name[32];
    for (int i = 0; i < included; ++i) {
      std::snprintf(name, sizeof name, "conf.d/%04d.cnf", i);
      Write(dir.File(name), "[client]\nuser=u\n");
    }
    Result<std::map<std::string, FileSetting>> settings = ReadOptionFiles({{top, true}});
    if (1 + included <= kMaxOptionFiles) {
      EXPECT_TRUE(settings.ok()) << settings.status().message();
      continue;
    }
    ASSERT_FALSE(settings.ok());
    std::snprintf(name, sizeof name, "conf.d/%04d.cnf", included - 1);
    EXPECT_EQ(settings.status().message(),
              "option file \"" + dir.File(name) +
                  "\": more than 1000 option files to read, includes counted; do they "
                  "include each other?");
  }
}

TEST(OptionFilesTest, PipesAndDevicesAreBoundedInTimeAndSize) {
  using namespace std::chrono_literals;
  const testing::TempDir dir;
  const std::string fifo = dir.File("fifo.cnf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string includes_fifo = Write(dir.File("inc.cnf"), "!include fifo.cnf\n");
  const struct {
    std::string path;
    bool required;
    std::string message;
  } cases[] = {
      {fifo, true,
       "option file \"" + fifo +
           "\": a pipe (FIFO) that no writer opened within 200ms (--timeout)"},
      {includes_fifo, true,
       "option file \"" + fifo +
           "\": a pipe (FIFO) that no writer opened within 200ms (--timeout)"},
      // A usual file that is a pipe is waited for the same way.
      {fifo, false,
       "option file \"" + fifo +
           "\": a pipe (FIFO) that no writer opened within 200ms (--timeout)"},
      {"/dev/zero", true,
       "option file \"/dev/zero\": larger than 1 MiB; not an option file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    const ReadWithWarnings read = ReadCapturingWarnings({{c.path, c.required}}, 200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_FALSE(read.settings.ok());
    EXPECT_EQ(read.settings.status().message(), c.message);
  }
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
