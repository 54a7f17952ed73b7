/*
 * Finds files that match a target's part-name pattern and removes those a run no longer wants. The
 * number's position is learned by comparing two sample part paths; digits found there become
 * candidate numbers, which are tested by rebuilding names from them. The PartLeftovers constructor
 * does the listing and files each match under its part number. The removal methods then work from
 * that list under one mutex, so a name that first appears after the listing is not touched.
 */
#include "app/output/part_leftovers.h"

#include <algorithm>
#include <climits>
#include <set>

#include "app/output/part_names.h"

namespace rowhaul::app {
namespace {

constexpr size_t kShortestNumber = 5;  // "%05d"
constexpr size_t kLongestNumber = 10;  // INT_MAX
// ".NAME" + ".XXXXXX.tmp"
constexpr size_t kTemporaryPrefix = 1;
constexpr size_t kTemporarySuffix = 11;

// The number and the path component it first appears in, located by
// comparing two part paths: everything before their first difference is
// literal.
struct NumberPlace {
  size_t component_start = 0;  // where the component holding the number begins
  size_t prefix_length = 0;    // the component's literal text before it
};

NumberPlace PlaceOfNumber(const std::string& target) {
  const std::string low = PartPath(target, 0);
  // Both numbers fill five digits and differ in the first one, so the first mismatch is where the
  // number starts; 0 and 1 would first differ at its last digit.
  const std::string high = PartPath(target, 99999);
  size_t first_digit = 0;
  while (low[first_digit] == high[first_digit]) ++first_digit;
  // At 0 the subtraction would wrap to npos and rfind would search the whole path, possibly
  // finding a slash after the number.
  const size_t slash =
      first_digit == 0 ? std::string::npos : low.rfind('/', first_digit - 1);
  NumberPlace place;
  place.component_start = slash == std::string::npos ? 0 : slash + 1;
  place.prefix_length = first_digit - place.component_start;
  return place;
}

std::string ComponentAt(const std::string& path, size_t start) {
  const size_t end = path.find('/', start);
  return path.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The numbers that the digits after `prefix` in `name` can be read as, in
// each width a part number is written with.
std::vector<int> CandidateNumbers(const std::string& name, const std::string& prefix) {
  std::vector<int> numbers;
  if (!name.starts_with(prefix)) return numbers;
  size_t digits = 0;
  while (prefix.size() + digits < name.size() && digits < kLongestNumber &&
         name[prefix.size() + digits] >= '0' && name[prefix.size() + digits] <= '9') {
    ++digits;
  }
  // Literal text after the number may itself start with digits, so the end of the number is
  // unknown. For "0000123" the candidates are 1, 12 and 123; callers find which one fits. Fewer
  // than five digits give none.
  for (size_t length = kShortestNumber; length <= digits; ++length) {
    const long long number = std::stoll(name.substr(prefix.size(), length));
    // Ten digits fit long long, so stoll cannot overflow, but they may exceed INT_MAX.
    if (number > INT_MAX) break;
    numbers.push_back(static_cast<int>(number));
  }
  return numbers;
}

// The part numbers whose path has `name` as the component at `place`.
std::vector<int> NumbersNamedBy(const std::string& target, const NumberPlace& place,
                                const std::string& name, const std::string& prefix) {
  std::vector<int> numbers;
  for (const int part : CandidateNumbers(name, prefix)) {
    // Rebuilding the path rejects wrong widths and wrong text after the number: 12 read from
    // "000012" would be written "00012".
    if (ComponentAt(PartPath(target, part), place.component_start) == name) {
      numbers.push_back(part);
    }
  }
  return numbers;
}

// The literal text of `target`'s part names before the number.
std::string PrefixOf(const std::string& target, const NumberPlace& place) {
  return PartPath(target, 0).substr(place.component_start, place.prefix_length);
}

bool IsSuffixLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// NAME when `name` is ".NAME.XXXXXX.tmp" (six letters or digits), as an
// --atomic copy names its temporary file; else empty.
std::string TemporaryOf(const std::string& name) {
  // The size test demands a non-empty NAME, so an empty result can mean no match.
  if (name.size() <= kTemporaryPrefix + kTemporarySuffix || name[0] != '.' ||
      !name.ends_with(".tmp") || name[name.size() - kTemporarySuffix] != '.') {
    return "";
  }
  for (size_t at = name.size() - kTemporarySuffix + 1; at < name.size() - 4; ++at) {
    if (!IsSuffixLetter(name[at])) return "";
  }
  // In ".a.bin.Ab12Cd.tmp", 17 characters long, the dot before the letters is at 6, the letters at
  // 7 to 12, and NAME is the 5 characters from 1.
  return name.substr(kTemporaryPrefix, name.size() - kTemporaryPrefix - kTemporarySuffix);
}

// Whether `name` is the file name `expected`, or, with `nested`, a part
// name of it.
bool NamesFileOfPart(const std::string& name, const std::string& expected, bool nested) {
  if (name == expected) return true;
  if (!nested) return false;
  const NumberPlace place = PlaceOfNumber(expected);
  return !NumbersNamedBy(expected, place, name, PrefixOf(expected, place)).empty();
}

}  // namespace

PartLeftovers::PartLeftovers(TargetStore& store, const std::string& target, bool nested)
    : store_(store) {
  const NumberPlace place = PlaceOfNumber(target);
  const std::string low = PartPath(target, 0);
  const std::string folder = low.substr(0, place.component_start);
  const std::string prefix = PrefixOf(target, place);
  // Matches on the name inside a temporary one but stores the entry's own path, so that a
  // temporary file is later removed under its temporary name.
  auto add_if_named = [&](const std::string& part_folder, const TargetStore::Entry& entry,
                          int part, const std::string& file_name) {
    if (entry.kind != TargetStore::EntryKind::kFile) return false;
    const std::string& name = entry.name;
    const std::string temporary_of = TemporaryOf(name);
    const std::string& named = temporary_of.empty() ? name : temporary_of;
    if (!NamesFileOfPart(named, file_name, nested)) return false;
    Add(part, part_folder + name, !temporary_of.empty());
    return true;
  };
  if (low.find('/', place.component_start) == std::string::npos) {
    // The number is in the file name: one folder holds every part.
    for (const TargetStore::Entry& entry : ListFolder(folder)) {
      const std::string temporary_of = TemporaryOf(entry.name);
      // NumbersNamedBy would drop nested parts here, since their names differ from the part's own
      // file name. add_if_named compares instead, and the first fit ends the search so that an
      // entry is listed once.
      for (const int part :
           CandidateNumbers(temporary_of.empty() ? entry.name : temporary_of, prefix)) {
        const std::string file_name =
            ComponentAt(PartPath(target, part), place.component_start);
        if (add_if_named(folder, entry, part, file_name)) break;
      }
    }
    return;
  }
  // The number names folders: each part's folder holds its files.
  std::set<int> parts;
  // Gathered in a set first, so that each part's folder is read once.
  for (const TargetStore::Entry& entry : ListFolder(folder)) {
    for (const int part : NumbersNamedBy(target, place, entry.name, prefix)) {
      parts.insert(part);
    }
  }
  for (const int part : parts) {
    const std::string path = PartPath(target, part);
    const std::string part_folder = path.substr(0, path.rfind('/') + 1);
    const std::string file_name = path.substr(part_folder.size());
    for (const TargetStore::Entry& entry : ListFolder(part_folder)) {
      add_if_named(part_folder, entry, part, file_name);
    }
  }
}

std::vector<TargetStore::Entry> PartLeftovers::ListFolder(const std::string& folder) {
  ++folders_listed_;
  return store_.List(folder);
}

// Takes no lock: the constructor is the caller, before another thread can use the object.
void PartLeftovers::Add(int part, std::string path, bool temporary) {
  by_part_[part].push_back({std::move(path), temporary});
}

// `owned` runs with the mutex held, so it must not call back into this object. An entry leaves the
// list after its removal succeeds, so a failed one stays listed.
Status PartLeftovers::RemoveTemporaries(const std::function<bool(int)>& owned) {
  std::lock_guard lock(mutex_);
  for (auto& [part, leftovers] : by_part_) {
    if (!owned(part)) continue;
    for (auto it = leftovers.begin(); it != leftovers.end();) {
      if (!it->temporary) {
        ++it;
        continue;
      }
      ROWHAUL_RETURN_IF_ERROR(store_.RemoveFile(it->path));
      it = leftovers.erase(it);
    }
  }
  return Status::Ok();
}

// The caller must hold mutex_. Temporaries stay listed, and `kept` is matched as text, so its
// paths must be spelled as the listing spells them: the part's folder followed by the entry name.
std::vector<PartLeftovers::Leftover> PartLeftovers::TakeStaleLocked(
    int part, std::span<const std::string> kept) {
  std::vector<Leftover> stale;
  const auto found = by_part_.find(part);
  if (found == by_part_.end()) return stale;
  std::vector<Leftover>& leftovers = found->second;
  for (auto it = leftovers.begin(); it != leftovers.end();) {
    if (it->temporary || std::find(kept.begin(), kept.end(), it->path) != kept.end()) {
      ++it;
      continue;
    }
    stale.push_back(std::move(*it));
    it = leftovers.erase(it);
  }
  return stale;
}

Status PartLeftovers::RemoveStale(int part, std::span<const std::string> kept) {
  std::lock_guard lock(mutex_);
  for (const Leftover& leftover : TakeStaleLocked(part, kept)) {
    ROWHAUL_RETURN_IF_ERROR(store_.RemoveFile(leftover.path));
  }
  return Status::Ok();
}

// The files stay on disk but leave the per-part list, so RemoveFrom no longer reaches them;
// RemoveMarked has to follow.
void PartLeftovers::RemoveStaleLater(int part, std::span<const std::string> kept) {
  std::lock_guard lock(mutex_);
  for (Leftover& leftover : TakeStaleLocked(part, kept))
    marked_.push_back(std::move(leftover));
}

Status PartLeftovers::RemoveMarked() {
  std::lock_guard lock(mutex_);
  std::vector<Leftover> marked = std::move(marked_);
  marked_.clear();
  for (const Leftover& leftover : marked)
    ROWHAUL_RETURN_IF_ERROR(store_.RemoveFile(leftover.path));
  return Status::Ok();
}

Status PartLeftovers::RemoveFrom(int first) {
  std::lock_guard lock(mutex_);
  // The map is ordered by number, so this walks its tail. A part's entry is erased after its files
  // are gone, temporaries included; an error leaves that part and the higher ones listed.
  for (auto it = by_part_.lower_bound(first); it != by_part_.end();
       it = by_part_.erase(it)) {
    for (const Leftover& leftover : it->second)
      ROWHAUL_RETURN_IF_ERROR(store_.RemoveFile(leftover.path));
  }
  return Status::Ok();
}

Status RemoveStaleParts(TargetStore& store, const std::string& target, int first_stale) {
  PartLeftovers leftovers(store, target, /*nested=*/false);
  // With first_stale 3, parts 0 to 2 lose their temporaries here but keep their files; RemoveFrom
  // then clears 3 and up.
  ROWHAUL_RETURN_IF_ERROR(leftovers.RemoveTemporaries([](int) { return true; }));
  return leftovers.RemoveFrom(first_stale);
}

Status RemoveTemporariesOf(TargetStore& store, const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = target.substr(folder.size());
  for (const TargetStore::Entry& entry : store.List(folder)) {
    if (entry.kind != TargetStore::EntryKind::kFile || TemporaryOf(entry.name) != name)
      continue;
    ROWHAUL_RETURN_IF_ERROR(store.RemoveFile(folder + entry.name));
  }
  return Status::Ok();
}

}  // namespace rowhaul::app
