// What a path that is not a regular file is, in the words refusals use:
// "a directory", "a FIFO", "a symlink to a character device", ...
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace rowhaul {

inline std::string_view FileKindName(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The kind of what stands at `path` when it is neither absent nor a regular
// file (directly or through a symlink); nullopt otherwise. Used before a
// tool replaces a file: what is not a regular file is not its own.
inline std::optional<std::string> KindOfNonRegularFile(const std::string& path) {
  struct stat entry;
  if (::lstat(path.c_str(), &entry) != 0 || S_ISREG(entry.st_mode)) return std::nullopt;
  if (!S_ISLNK(entry.st_mode)) return std::string(FileKindName(entry.st_mode));
  struct stat linked;
  if (::stat(path.c_str(), &linked) != 0 || S_ISREG(linked.st_mode)) return std::nullopt;
  return "a symlink to " + std::string(FileKindName(linked.st_mode));
}

}  // namespace rowhaul
