// Reading the client option files the mariadb client reads, when asked to:
// --defaults-file names the only file; --defaults-extra-file adds a file to
// the usual ones, in the documented order. Only the [client] and [rowhaul]
// groups count.
#pragma once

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
};

// Reads `files` and what they include; the options of the [client] and
// [rowhaul] groups, a later one of a name winning. A file that holds a
// password in those groups must not be accessible by group or others, when
// it is a regular file.
Result<std::map<std::string, FileSetting>> ReadOptionFiles(
    const std::vector<OptionFileToRead>& files);

}  // namespace rowhaul::app
