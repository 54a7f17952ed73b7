// Whether two copy targets name the same file, as the file system resolves
// them: "./t.parquet" and "t.parquet", a folder reached through a symlink,
// or a split copy's part that another target names too.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace rowhaul::app {

struct TargetRules {
  bool split = false;  // every target names a series of parts
  // The file at a target is written through a symlink at its name, and a
  // hard link writes its other names too; with --atomic the name itself is
  // replaced.
  bool writes_through_links = true;
};

// Two targets of `targets` that can name one file, by index, each with a
// name it gives that file: the target itself, or the part it would write.
struct SharedFile {
  size_t first = 0;
  size_t second = 0;
  std::string first_name;
  std::string second_name;
};

// The first such pair (by the second index, then the first), if any. A part
// number is read in all its widths, five digits and more.
std::optional<SharedFile> FindSharedFile(std::span<const std::string> targets,
                                         const TargetRules& rules);

}  // namespace rowhaul::app
