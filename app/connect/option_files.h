// Reading the client option files the mariadb client reads, when asked to:
// --defaults-file names the only file; --defaults-extra-file adds a file to
// the usual ones, in the documented order. The groups the client reads
// ([client], [client-server], [client-mariadb]) and [rowhaul] count.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/status.h"

namespace rowhaul::app {

struct OptionFileToRead {
  std::string path;
  bool required = true;  // false: a missing file is skipped

  bool operator==(const OptionFileToRead&) const = default;
};

// Where the usual files are: the system files and the environment's homes.
struct OptionFileEnvironment {
  std::vector<std::string> system_files = {"/etc/my.cnf", "/etc/mysql/my.cnf"};
  std::string mariadb_home;  // MARIADB_HOME
  std::string mysql_home;    // MYSQL_HOME, used when MARIADB_HOME is not set
  std::string home;          // HOME
};

// The environment of this process.
OptionFileEnvironment OptionFileEnvironmentOfProcess();

// The files to read, in order: none when neither option is given; only
// `defaults_file` when it is; else the system files, MARIADB_HOME/my.cnf
// (or MYSQL_HOME/my.cnf), `defaults_extra_file`, then ~/.my.cnf. Only the
// named files must exist.
std::vector<OptionFileToRead> OptionFilesToRead(const std::string& defaults_file,
                                                const std::string& defaults_extra_file,
                                                const OptionFileEnvironment& environment);

// An option's value and the file and line it was read from.
struct FileSetting {
  std::string value;
  bool has_value = false;  // false: the name stands without "="
  std::string path;
  int line_number = 0;
  // When it was read: a later setting has a higher number, so that two
  // names for one switch ("ssl", "skip-ssl") can be told apart by order.
  int order = 0;
};

struct OptionFileReading {
  // How long a pipe or a device named as an option file may keep the
  // reader waiting; zero: as long as it takes.
  std::chrono::milliseconds wait{0};
  // Where the warning about a file skipped goes.
  std::FILE* warnings = stderr;
};

// At most this many files are read, includes counted, so that files that
// each include several others cannot keep the reader busy for hours.
inline constexpr int kMaxOptionFiles = 1000;

// Reads `files` and what they include; the options of the groups read, a
// later one of a name winning. A file others may write (a regular file or
// a named pipe) is skipped with the mariadb client's warning, since anyone
// could set the host or turn TLS off in it. A file that holds a password in
// the groups read must not be accessible by group or others, when it is a
// regular file. Every file is bounded in size (1 MiB) and in how long it
// may keep the reader waiting.
Result<std::map<std::string, FileSetting>> ReadOptionFiles(
    const std::vector<OptionFileToRead>& files, const OptionFileReading& reading = {});

}  // namespace rowhaul::app
