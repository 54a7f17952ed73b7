/*
 * Builds part file names and makes the folders they go into. PartPath only edits text and touches
 * no file; CreateParentFolders takes a finished path, such as one from PartPath, and leaves its
 * last component uncreated.
 */
#include "app/output/part_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rowhaul::app {

std::string PartPath(const std::string& target, int part_number) {
  char number[16];
  std::snprintf(number, sizeof number, "%05d", part_number);
  constexpr std::string_view kPlaceholder = "{part}";
  if (target.find(kPlaceholder) != std::string::npos) {
    std::string path;
    size_t start = 0;
    // Text between placeholders is copied as it stands, so with part 3 "{part}/x-{part}.parquet"
    // becomes "00003/x-00003.parquet".
    for (size_t found; (found = target.find(kPlaceholder, start)) != std::string::npos;
         start = found + kPlaceholder.size()) {
      path.append(target, start, found - start).append(number);
    }
    return path.append(target, start);
  }
  const size_t name_start = target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1;
  // A dot before name_start belongs to a folder: "v1.2/orders" becomes "v1.2/orders-00003", not a
  // changed folder name.
  size_t dot = target.rfind('.');
  // A name without an extension, or a hidden file's leading dot, gets the
  // number at its end.
  if (dot == std::string::npos || dot <= name_start) dot = target.size();
  return target.substr(0, dot) + "-" + number + target.substr(dot);
}

Status CreateParentFolders(const std::string& path) {
  const size_t last_slash = path.rfind('/');
  if (last_slash == std::string::npos || last_slash == 0) return Status::Ok();
  struct stat info;
  if (::stat(path.substr(0, last_slash).c_str(), &info) == 0) return Status::Ok();
  // Starting at 1 skips a leading slash, and outer folders come first because mkdir makes one
  // level at a time.
  for (size_t slash = path.find('/', 1); slash != std::string::npos && slash <= last_slash;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    // EEXIST covers outer folders already there and ones another process makes meanwhile.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      return Status::Error("mkdir " + folder + ": " + std::strerror(errno));
    }
  }
  return Status::Ok();
}

}  // namespace rowhaul::app
