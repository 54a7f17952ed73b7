#include "app/output/part_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rowhaul::app {
namespace {

constexpr size_t kShortestNumber = 5;   // "%05d"
constexpr size_t kLongestNumber = 10;   // INT_MAX

// The number and the path component it first appears in, located by
// comparing two part paths: everything before their first difference is
// literal.
struct NumberPlace {
  size_t component_start = 0;  // where the component holding the number begins
  size_t prefix_length = 0;    // the component's literal text before it
};

NumberPlace PlaceOfNumber(const std::string& target) {
  const std::string low = PartPath(target, 0);
  const std::string high = PartPath(target, 99999);
  size_t first_digit = 0;
  while (low[first_digit] == high[first_digit]) ++first_digit;
  const size_t slash = first_digit == 0 ? std::string::npos : low.rfind('/', first_digit - 1);
  NumberPlace place;
  place.component_start = slash == std::string::npos ? 0 : slash + 1;
  place.prefix_length = first_digit - place.component_start;
  return place;
}

std::string ComponentAt(const std::string& path, size_t start) {
  const size_t end = path.find('/', start);
  return path.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The part numbers whose path has `name` as the component at `place`; a
// name of digits only may be read with more than one length.
std::vector<int> NumbersNamedBy(const std::string& target, const NumberPlace& place,
                                const std::string& name, const std::string& prefix) {
  std::vector<int> numbers;
  if (!name.starts_with(prefix)) return numbers;
  size_t digits = 0;
  while (prefix.size() + digits < name.size() && digits < kLongestNumber &&
         name[prefix.size() + digits] >= '0' && name[prefix.size() + digits] <= '9') {
    ++digits;
  }
  for (size_t length = kShortestNumber; length <= digits; ++length) {
    const long long number = std::stoll(name.substr(prefix.size(), length));
    if (number > INT_MAX) break;
    const int part = static_cast<int>(number);
    if (ComponentAt(PartPath(target, part), place.component_start) == name) {
      numbers.push_back(part);
    }
  }
  return numbers;
}

}  // namespace

std::string PartPath(const std::string& target, int part_number) {
  char number[16];
  std::snprintf(number, sizeof number, "%05d", part_number);
  constexpr std::string_view kPlaceholder = "{part}";
  if (target.find(kPlaceholder) != std::string::npos) {
    std::string path;
    size_t start = 0;
    for (size_t found; (found = target.find(kPlaceholder, start)) != std::string::npos;
         start = found + kPlaceholder.size()) {
      path.append(target, start, found - start).append(number);
    }
    return path.append(target, start);
  }
  const size_t name_start = target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1;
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
  for (size_t slash = path.find('/', 1); slash != std::string::npos && slash <= last_slash;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      return Status::Error("mkdir " + folder + ": " + std::strerror(errno));
    }
  }
  return Status::Ok();
}

Status RemoveStaleParts(const std::string& target, int first_stale) {
  const NumberPlace place = PlaceOfNumber(target);
  const std::string low = PartPath(target, 0);
  const std::string folder = place.component_start == 0
                                 ? "."
                                 : low.substr(0, place.component_start);
  const std::string prefix = low.substr(place.component_start, place.prefix_length);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return Status::Ok();  // no folder, no leftovers
  std::vector<int> stale;
  while (const dirent* entry = ::readdir(listing)) {
    for (const int part : NumbersNamedBy(target, place, entry->d_name, prefix)) {
      if (part >= first_stale) stale.push_back(part);
    }
  }
  ::closedir(listing);
  for (const int part : stale) {
    const std::string path = PartPath(target, part);
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) continue;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Status::Error("remove " + path + ": " + std::strerror(errno));
    }
  }
  return Status::Ok();
}

}  // namespace rowhaul::app
