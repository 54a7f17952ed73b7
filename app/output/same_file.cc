#include "app/output/same_file.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "app/output/part_names.h"

namespace rowhaul::app {
namespace {

// One character stands for a part number in a resolved pattern: it is
// neither "/" nor ".", so it cannot change how the path splits.
constexpr char kNumber = '\x01';
// Part numbers as PartPath writes them: five digits, or as many as the
// number has (a billion parts is beyond any run).
constexpr size_t kShortestNumber = 5;
constexpr size_t kLongestNumber = 9;

// `target` with each part number its parts carry replaced by kNumber.
std::string PatternOf(const std::string& target, bool split) {
  if (!split) return target;
  const std::string low = PartPath(target, 0);
  const std::string high = PartPath(target, 99999);
  std::string pattern;
  for (size_t at = 0; at < low.size();) {
    if (low[at] != high[at]) {
      pattern += kNumber;
      at += kShortestNumber;
    } else {
      pattern += low[at++];
    }
  }
  return pattern;
}

// "." and empty components dropped, ".." taking the one before it away.
std::string Normalized(const std::string& absolute) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= absolute.size()) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string component = absolute.substr(start, end - start);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    start = end + 1;
  }
  std::string path;
  for (const std::string& component : components) path += "/" + component;
  return path.empty() ? "/" : path;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

// The pattern with its folder resolved by the file system as far as the
// folder exists (symlinks followed, ".." taken physically) and the rest
// taken apart lexically.
std::string Resolved(const std::string& pattern, const std::string& working_directory) {
  const std::string absolute =
      pattern.starts_with('/') ? pattern : working_directory + "/" + pattern;
  const size_t first_number = absolute.find(kNumber);
  size_t existing_end = absolute.rfind('/', first_number == std::string::npos
                                                 ? std::string::npos
                                                 : first_number);
  while (existing_end != std::string::npos && existing_end > 0) {
    const std::string real = RealPath(absolute.substr(0, existing_end));
    if (!real.empty()) return Normalized(real + absolute.substr(existing_end));
    existing_end = absolute.rfind('/', existing_end - 1);
  }
  return Normalized(absolute);
}

// Digits of the part numbers that two patterns agree on: each position's
// characters must be equal, and a number's digits equal wherever they
// meet another's. A union-find over the digit positions of both numbers
// finds a choice of digits if there is one.
class DigitClasses {
 public:
  explicit DigitClasses(size_t count) : parent_(count), digit_(count, 0) {
    std::iota(parent_.begin(), parent_.end(), 0);
  }

  bool Fix(size_t position, char digit) {
    if (digit < '0' || digit > '9') return false;
    char& fixed = digit_[Root(position)];
    if (fixed != 0 && fixed != digit) return false;
    fixed = digit;
    return true;
  }

  bool Join(size_t a, size_t b) {
    const size_t root_a = Root(a), root_b = Root(b);
    if (root_a == root_b) return true;
    if (digit_[root_a] != 0 && digit_[root_b] != 0 && digit_[root_a] != digit_[root_b]) {
      return false;
    }
    parent_[root_a] = root_b;
    if (digit_[root_b] == 0) digit_[root_b] = digit_[root_a];
    return true;
  }

  // The digit fixed for the position, or 0 while it is free.
  char Digit(size_t position) const { return digit_[Root(position)]; }

  size_t Root(size_t position) const {
    while (parent_[position] != position) position = parent_[position];
    return position;
  }

 private:
  std::vector<size_t> parent_;
  std::vector<char> digit_;
};

struct Pattern {
  std::string text;
  size_t numbers = 0;  // kNumber characters in it
};

// Position by position: a literal character, or digit `digit_base + i` of
// the number.
std::vector<std::pair<char, size_t>> Expanded(const Pattern& pattern, size_t width,
                                              size_t digit_base) {
  std::vector<std::pair<char, size_t>> positions;
  for (const char c : pattern.text) {
    if (c != kNumber) {
      positions.push_back({c, 0});
      continue;
    }
    for (size_t i = 0; i < width; ++i) positions.push_back({0, digit_base + i});
  }
  return positions;
}

std::vector<size_t> Widths(const Pattern& pattern) {
  if (pattern.numbers == 0) return {0};
  std::vector<size_t> widths;
  for (size_t width = kShortestNumber; width <= kLongestNumber; ++width) widths.push_back(width);
  return widths;
}

// The part numbers (as digits; empty for a plain path) at which `a` and `b`
// give the same path, if any.
std::optional<std::pair<std::string, std::string>> Meeting(const Pattern& a, const Pattern& b) {
  // Most pairs already differ where both are literal, at either end.
  const std::string& text_a = a.text;
  const std::string& text_b = b.text;
  for (size_t at = 0; at < text_a.size() && at < text_b.size(); ++at) {
    if (text_a[at] == kNumber || text_b[at] == kNumber) break;
    if (text_a[at] != text_b[at]) return std::nullopt;
  }
  for (size_t back = 1; back <= text_a.size() && back <= text_b.size(); ++back) {
    const char char_a = text_a[text_a.size() - back], char_b = text_b[text_b.size() - back];
    if (char_a == kNumber || char_b == kNumber) break;
    if (char_a != char_b) return std::nullopt;
  }
  const size_t literal_a = a.text.size() - a.numbers, literal_b = b.text.size() - b.numbers;
  for (const size_t width_a : Widths(a)) {
    for (const size_t width_b : Widths(b)) {
      if (literal_a + a.numbers * width_a != literal_b + b.numbers * width_b) continue;
      const auto positions_a = Expanded(a, width_a, 0);
      const auto positions_b = Expanded(b, width_b, width_a);
      DigitClasses digits(width_a + width_b);
      bool agree = true;
      for (size_t at = 0; agree && at < positions_a.size(); ++at) {
        const auto [char_a, digit_a] = positions_a[at];
        const auto [char_b, digit_b] = positions_b[at];
        if (char_a != 0 && char_b != 0) {
          agree = char_a == char_b;
        } else if (char_a != 0) {
          agree = digits.Fix(digit_b, char_a);
        } else if (char_b != 0) {
          agree = digits.Fix(digit_a, char_b);
        } else {
          agree = digits.Join(digit_a, digit_b);
        }
      }
      // A number longer than five digits has no leading zero.
      if (agree && width_a > kShortestNumber) agree = digits.Fix(0, '1') || digits.Digit(0) != '0';
      if (agree && width_b > kShortestNumber) {
        agree = digits.Fix(width_a, '1') || digits.Digit(width_a) != '0';
      }
      if (!agree) continue;
      std::string number_a, number_b;
      for (size_t i = 0; i < width_a + width_b; ++i) {
        const char digit = digits.Digit(i) != 0 ? digits.Digit(i) : '0';
        (i < width_a ? number_a : number_b) += digit;
      }
      return std::make_pair(number_a, number_b);
    }
  }
  return std::nullopt;
}

std::string NameGiven(const std::string& target, const std::string& number) {
  return number.empty() ? target : PartPath(target, std::stoi(number));
}

}  // namespace

std::optional<SharedFile> FindSharedFile(std::span<const std::string> targets,
                                         const TargetRules& rules) {
  char cwd[PATH_MAX];
  const std::string working_directory = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  std::vector<Pattern> patterns;
  for (const std::string& target : targets) {
    Pattern pattern;
    pattern.text = Resolved(PatternOf(target, rules.split), working_directory);
    pattern.numbers = static_cast<size_t>(std::count(pattern.text.begin(), pattern.text.end(), kNumber));
    // A file that exists is known by its real path, through a final
    // symlink, when the copy writes through it.
    if (pattern.numbers == 0 && rules.writes_through_links) {
      if (std::string real = RealPath(pattern.text); !real.empty()) pattern.text = real;
    }
    patterns.push_back(std::move(pattern));
  }
  // Two patterns can only meet where both are literal: on the shortest
  // literal start and end among all of them. Grouping by those keeps a long
  // copy list from being compared pair by pair.
  size_t head = SIZE_MAX, tail = SIZE_MAX;
  for (const Pattern& pattern : patterns) {
    const size_t first = pattern.text.find(kNumber), last = pattern.text.rfind(kNumber);
    head = std::min(head, first == std::string::npos ? pattern.text.size() : first);
    tail = std::min(tail, last == std::string::npos ? pattern.text.size()
                                                    : pattern.text.size() - last - 1);
  }
  std::unordered_map<std::string, std::vector<size_t>> groups;
  std::map<std::pair<dev_t, ino_t>, size_t> files;  // existing targets, by identity
  for (size_t second = 0; second < patterns.size(); ++second) {
    const std::string& text = patterns[second].text;
    std::vector<size_t>& group =
        groups[text.substr(0, head) + '/' + text.substr(text.size() - tail)];
    for (const size_t first : group) {
      if (const auto numbers = Meeting(patterns[first], patterns[second])) {
        return SharedFile{first, second, NameGiven(targets[first], numbers->first),
                          NameGiven(targets[second], numbers->second)};
      }
    }
    group.push_back(second);
    // Hard links: other names of one existing file.
    struct stat info;
    if (patterns[second].numbers == 0 && rules.writes_through_links &&
        ::stat(text.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      const auto [known, added] = files.insert({{info.st_dev, info.st_ino}, second});
      if (!added) return SharedFile{known->second, second, targets[known->second], targets[second]};
    }
  }
  return std::nullopt;
}

}  // namespace rowhaul::app
