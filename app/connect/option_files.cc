/*
 * Reads option files, and the files they include, into one map of settings by option name.
 * OptionFilesToRead settles the list and its order; ReadOptionFiles runs a single Reader over it,
 * so the counters and the map span the whole list. For each file the Reader checks depth and
 * count, loads the text, skips or parses it, then acts on its lines in turn: includes are followed
 * on the spot and options go into the map. Order decides the outcome, since a later setting
 * replaces an earlier one. The first error ends the reading, and no settings are returned.
 */
#include "app/connect/option_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/connect/option_file.h"
#include "base/input_file.h"
#include "base/quote.h"

namespace rowhaul::app {
namespace {

// Far beyond any real option file; keeps a device named by mistake from
// being read forever.
constexpr size_t kMaxFileBytes = 1 << 20;
// Includes deeper than this are taken for a loop.
constexpr int kMaxIncludeDepth = 10;

std::string FileError(const std::string& path, const std::string& reason) {
  return "option file " + Quote(path) + ": " + reason;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The file's content; a file that is not there is reported as `missing`
// when allowed.
Result<InputText> ReadWhole(const std::string& path, std::chrono::milliseconds wait,
                            bool* missing) {
  Result<InputText> read = ReadInputFile(
      path,
      {.max_bytes = kMaxFileBytes, .wait = wait, .limit_note = "not an option file"});
  if (read.ok()) return read;
  const std::string& reason = read.status().message();
  // Absence is recognised by the message text, so this depends on ReadInputFile reporting the bare
  // strerror text. ENOTDIR counts too: a parent in the path is then a file. Callers that need the
  // file pass no `missing` and get the error.
  if (missing != nullptr &&
      (reason == std::strerror(ENOENT) || reason == std::strerror(ENOTDIR))) {
    *missing = true;
    return InputText{};
  }
  return Status::Error(FileError(path, reason));
}

// Anyone may write it: a regular file or a named pipe with the write bit
// for others. A device such as /dev/null is the system's, not a user's.
bool OthersMayWrite(const InputText& file) {
  return (file.mode & S_IWOTH) != 0 && (S_ISREG(file.mode) || S_ISFIFO(file.mode));
}

// The path as the warning shows it: control characters escaped, so that a
// name cannot move the terminal's cursor.
std::string PrintablePath(const std::string& path) {
  std::string printable;
  for (const char c : path) {
    // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20, and UTF-8 names
    // would be escaped. ESC comes out as "\x1b".
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      printable += escaped;
    } else {
      printable += c;
    }
  }
  return printable;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path written in `including_file`: relative ones are taken from its
// directory.
std::string Resolved(const std::string& written, const std::string& including_file) {
  // In /etc/my.cnf, "conf.d" becomes "/etc/conf.d". A leading "~" is not expanded and counts as
  // relative.
  if (written.starts_with("/")) return written;
  return DirectoryOf(including_file) + "/" + written;
}

bool IsReadGroup(const std::string& group) {
  // An exact comparison is enough because the parser has already lowercased group names.
  return group == "client" || group == "client-server" || group == "client-mariadb" ||
         group == "rowhaul";
}

class Reader {
 public:
  explicit Reader(const OptionFileReading& reading) : reading_(reading) {}

  Status Read(const std::string& path, bool required, int depth) {
    // Files from the list have depth 0, so a chain of 10 includes is read and the 11th fails.
    if (depth > kMaxIncludeDepth) {
      return Status::Error(FileError(path, "includes nested more than " +
                                               std::to_string(kMaxIncludeDepth) +
                                               " deep; do they include each other?"));
    }
    // Counted before the file is opened, so missing and skipped files use up the limit as well.
    if (++files_read_ > kMaxOptionFiles) {
      return Status::Error(FileError(path, "more than " +
                                               std::to_string(kMaxOptionFiles) +
                                               " option files to read, includes "
                                               "counted; do they include each other?"));
    }
    bool missing = false;
    Result<InputText> file =
        ReadWhole(path, reading_.wait, required ? nullptr : &missing);
    if (!file.ok()) return file.status();
    if (missing) return Status::Ok();
    // Tested before parsing, so the includes of a skipped file are not followed either. This holds
    // for required files too: they are skipped with the warning, not refused.
    if (OthersMayWrite(*file)) {
      std::fprintf(reading_.warnings, "World-writable config file '%s' is ignored\n",
                   PrintablePath(path).c_str());
      return Status::Ok();
    }
    Result<std::vector<OptionLine>> lines = ParseOptionFile(file->text);
    if (!lines.ok()) return Status::Error(FileError(path, lines.status().message()));
    for (const OptionLine& line : *lines) {
      switch (line.kind) {
        case OptionLine::Kind::kInclude:
          // The included file's options take their place here: an option below this line overrides
          // them, one above is overridden. Each file is parsed separately, so the current group
          // does not carry over into it.
          ROWHAUL_RETURN_IF_ERROR(Read(Resolved(line.path, path), true, depth + 1));
          break;
        case OptionLine::Kind::kIncludeDir:
          ROWHAUL_RETURN_IF_ERROR(ReadDirectory(Resolved(line.path, path), depth + 1));
          break;
        case OptionLine::Kind::kOption:
          ROWHAUL_RETURN_IF_ERROR(Take(line, path, *file));
          break;
      }
    }
    return Status::Ok();
  }

  std::map<std::string, FileSetting> settings;

 private:
  Status Take(const OptionLine& line, const std::string& path, const InputText& file) {
    if (!IsReadGroup(line.group)) return Status::Ok();
    // Mode 0640 leaves 040 under the mask and is refused; 0600 leaves 0 and passes. A bare
    // "password" without a value is not checked, nor is a password in a group that is not read.
    if (line.name == "password" && line.value && file.regular &&
        (file.mode & 0077) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.mode & 07777));
      return Status::Error(FileError(
          path,
          std::string("holds a password, and its permissions ") + mode +
              " are too open; it must not be accessible by group or others (chmod 600)"));
    }
    // Replaces the whole entry, not just the value: a later bare "host" hides an earlier
    // "host=db1". Numbering starts at 1 and runs on across files.
    settings[line.name] = {line.value.value_or(""), line.value.has_value(), path,
                           line.line_number, ++settings_read_};
    return Status::Ok();
  }

  // The directory's ".cnf" files, in the byte order of their names.
  Status ReadDirectory(const std::string& directory, int depth) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return Status::Error(FileError(directory, std::strerror(errno)));
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // The length test leaves out a file called just ".cnf".
      if (name.size() > 4 && name.ends_with(".cnf")) names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives names in no fixed order; without sorting, which of two files wins could differ
    // between machines.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      ROWHAUL_RETURN_IF_ERROR(Read(directory + "/" + name, true, depth));
    }
    return Status::Ok();
  }

  // Held by reference, so the caller's reading options must outlive the Reader.
  const OptionFileReading& reading_;
  int files_read_ = 0;
  int settings_read_ = 0;
};

}  // namespace

OptionFileEnvironment OptionFileEnvironmentOfProcess() {
  OptionFileEnvironment environment;
  environment.mariadb_home = Environment("MARIADB_HOME");
  environment.mysql_home = Environment("MYSQL_HOME");
  environment.home = Environment("HOME");
  return environment;
}

std::vector<OptionFileToRead> OptionFilesToRead(
    const std::string& defaults_file, const std::string& defaults_extra_file,
    const OptionFileEnvironment& environment) {
  if (!defaults_file.empty()) return {{defaults_file, true}};
  if (defaults_extra_file.empty()) return {};
  std::vector<OptionFileToRead> files;
  for (const std::string& path : environment.system_files) files.push_back({path, false});
  // Environment() turns an unset variable into an empty string, so a variable set to nothing
  // counts as unset here.
  const std::string& server_home = environment.mariadb_home.empty()
                                       ? environment.mysql_home
                                       : environment.mariadb_home;
  if (!server_home.empty()) files.push_back({server_home + "/my.cnf", false});
  files.push_back({defaults_extra_file, true});
  // Placed after the extra file, so the home file's settings win over it.
  if (!environment.home.empty()) files.push_back({environment.home + "/.my.cnf", false});
  return files;
}

Result<std::map<std::string, FileSetting>> ReadOptionFiles(
    const std::vector<OptionFileToRead>& files, const OptionFileReading& reading) {
  Reader reader(reading);
  for (const OptionFileToRead& file : files) {
    ROWHAUL_RETURN_IF_ERROR(reader.Read(file.path, file.required, 0));
  }
  return std::move(reader.settings);
}

}  // namespace rowhaul::app
