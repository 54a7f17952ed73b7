#include "app/copy/manifest_check.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "app/copy/manifest_lock.h"
#include "app/output/part_names.h"
#include "app/output/same_file.h"
#include "base/file_kind.h"
#include "base/utf8.h"

namespace rowhaul::app {
namespace {

// The manifest is replaced by a rename: whatever stands at its name goes.
// Only a regular file, or a symlink to one, may stand there.
Status CheckReplaceable(const std::string& path) {
  const std::optional<std::string> kind = KindOfNonRegularFile(path);
  if (!kind) return Status::Ok();
  return Status::Error("--manifest " + path + " is " + *kind +
                       ", not a regular file: a manifest replaces only a regular file");
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Every number a part name could carry in `name`: each run of five to ten
// digits inside a run of digits.
std::vector<int> NumbersIn(const std::string& name) {
  std::vector<int> numbers;
  for (size_t start = 0; start < name.size(); ++start) {
    for (size_t length = 5; length <= 10 && start + length <= name.size(); ++length) {
      const std::string digits = name.substr(start, length);
      if (digits.find_first_not_of("0123456789") != std::string::npos) break;
      const long long number = std::stoll(digits);
      if (number <= INT_MAX) numbers.push_back(static_cast<int>(number));
    }
  }
  return numbers;
}

// The paths of `target`'s parts that could have the file name `name`: a
// range's part, or a part of a range cut by a size limit.
std::vector<std::string> PartsNamed(const std::string& target, const std::string& name) {
  std::vector<std::string> parts;
  const std::vector<int> numbers = NumbersIn(name);
  for (const int range : numbers) {
    const std::string range_path = PartPath(target, range);
    if (BaseName(range_path) == name) parts.push_back(range_path);
    for (const int part : numbers) {
      const std::string part_path = PartPath(range_path, part);
      if (BaseName(part_path) == name) parts.push_back(part_path);
    }
  }
  return parts;
}

// The names under which the manifest might be found among the parts: its
// own, the one its symlink leads to, and, for a file with other hard
// links, those in the parts' folder.
std::vector<std::string> NamesOf(const std::string& path, const std::string& target) {
  std::vector<std::string> names = {BaseName(path)};
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) names.push_back(BaseName(resolved));
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink < 2) {
    return names;
  }
  DIR* folder = ::opendir(FolderOf(PartPath(target, 0)).c_str());
  if (folder == nullptr) return names;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_ino == info.st_ino) names.push_back(entry->d_name);
  }
  ::closedir(folder);
  return names;
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::string paths[] = {a, b};
  return FindSharedFile(paths, {.split = false, .writes_through_links = true})
      .has_value();
}

Status CheckText(const CopyStatement& statement) {
  const auto refuse = [](const std::string& what) {
    return Status::Error(
        "--manifest cannot record " + what +
        ": it holds bytes that are not UTF-8, and a manifest is JSON text");
  };
  if (!IsValidUtf8(statement.path)) return refuse("the target path");
  if (!IsValidUtf8(statement.query)) return refuse("the query");
  return Status::Ok();
}

}  // namespace

std::string PartNamedByManifest(const std::string& path, const std::string& target) {
  if (SameFile(target, path)) return target;
  for (const std::string& name : NamesOf(path, target)) {
    for (const std::string& part : PartsNamed(target, name)) {
      if (SameFile(part, path)) return part;
    }
  }
  return "";
}

Status PrepareManifest(const ManifestCheck& check) {
  if (check.manifest.empty()) return Status::Ok();
  if (check.resume && check.consistent) {
    return Status::Error(
        "invalid value \"true\" for --resume: a --consistent run cannot be resumed, "
        "since the "
        "ranges copied again would read another snapshot than the parts kept");
  }
  ROWHAUL_RETURN_IF_ERROR(CheckText(*check.statement));
  ROWHAUL_RETURN_IF_ERROR(CheckReplaceable(check.manifest));
  if (const std::string part = PartNamedByManifest(check.manifest, check.statement->path);
      !part.empty()) {
    return Status::Error("--manifest " + check.manifest + " is " + part +
                         ", a file the copy writes; name another file");
  }
  ROWHAUL_RETURN_IF_ERROR(CreateParentFolders(check.manifest));
  Result<std::unique_ptr<ManifestLock>> lock = ManifestLock::Take(check.manifest);
  if (!lock.ok()) return lock.status();
  // Let go when the process ends, also by the fatal stop's exit.
  static std::unique_ptr<ManifestLock> held;
  held = std::move(lock).value();
  return Status::Ok();
}

}  // namespace rowhaul::app
