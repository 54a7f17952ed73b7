#include "app/copy/split_marker.h"

#include <algorithm>
#include <iterator>

namespace rowhaul::app {
namespace {

// One way a server may read the query's quotes and comments.
struct SqlReading {
  bool backslash_in_single;  // '\'' is a quote inside a string
  bool backslash_in_double;  // "\"" likewise ("..." a string, not a name)
  bool hash_comment;         // "#" starts a comment
  bool dash_needs_blank;     // "--" starts a comment only before a blank
};

// MySQL and MariaDB by default, with ANSI_QUOTES, with
// NO_BACKSLASH_ESCAPES, and standard SQL as DM reads it.
constexpr SqlReading kReadings[] = {
    {true, true, true, true},
    {true, false, true, true},
    {false, false, true, true},
    {false, false, false, false},
};

// Past the closing quote of the text quoted at `open`, or the end.
size_t PastQuoted(std::string_view query, size_t open, bool backslash_escapes) {
  const char quote = query[open];
  for (size_t pos = open + 1; pos < query.size(); ++pos) {
    if (backslash_escapes && query[pos] == '\\') {
      ++pos;
    } else if (query[pos] == quote) {
      if (pos + 1 < query.size() && query[pos + 1] == quote) {
        ++pos;  // doubled: one quote inside the text
      } else {
        return pos + 1;
      }
    }
  }
  return query.size();
}

bool LineCommentAt(std::string_view query, size_t pos, const SqlReading& reading) {
  if (query[pos] == '#') return reading.hash_comment;
  if (query.compare(pos, 2, "--") != 0) return false;
  if (!reading.dash_needs_blank) return true;
  return pos + 2 == query.size() || static_cast<unsigned char>(query[pos + 2]) <= ' ';
}

// Past the comment that starts at `pos`, or `pos` when none does.
size_t PastComment(std::string_view query, size_t pos, const SqlReading& reading) {
  if (query.compare(pos, 2, "/*") == 0) {
    const size_t close = query.find("*/", pos + 2);
    return close == std::string_view::npos ? query.size() : close + 2;
  }
  if (LineCommentAt(query, pos, reading)) {
    const size_t line_end = query.find('\n', pos);
    return line_end == std::string_view::npos ? query.size() : line_end + 1;
  }
  return pos;
}

// What one reading finds in the query.
struct QueryScan {
  std::vector<size_t> markers;  // offsets, ascending
  bool ends_in_line_comment = false;
};

QueryScan ScanQuery(std::string_view query, const SqlReading& reading) {
  QueryScan scan;
  size_t pos = 0;
  while (pos < query.size()) {
    const char c = query[pos];
    if (c == '\'' || c == '"' || c == '`') {
      const bool escapes = (c == '\'' && reading.backslash_in_single) ||
                           (c == '"' && reading.backslash_in_double);
      pos = PastQuoted(query, pos, escapes);
    } else if (const size_t past = PastComment(query, pos, reading); past != pos) {
      // A line comment that no line feed closes runs to the end.
      scan.ends_in_line_comment = past == query.size() && query.back() != '\n' &&
                                  query.compare(pos, 2, "/*") != 0;
      pos = past;
    } else if (query.compare(pos, kSplitMarker.size(), kSplitMarker) == 0) {
      scan.markers.push_back(pos);
      pos += kSplitMarker.size();
    } else {
      ++pos;
    }
  }
  return scan;
}

}  // namespace

std::vector<size_t> SplitMarkerOffsets(std::string_view query) {
  // A marker holds no quote or comment character: an offset that two
  // readings both find is one and the same marker.
  std::vector<size_t> offsets = ScanQuery(query, kReadings[0]).markers;
  for (size_t reading = 1; reading < std::size(kReadings) && !offsets.empty();
       ++reading) {
    const std::vector<size_t> other = ScanQuery(query, kReadings[reading]).markers;
    std::vector<size_t> both;
    std::set_intersection(offsets.begin(), offsets.end(), other.begin(), other.end(),
                          std::back_inserter(both));
    offsets = std::move(both);
  }
  return offsets;
}

bool HasSplitMarker(std::string_view query) { return !SplitMarkerOffsets(query).empty(); }

bool EndsInLineComment(std::string_view query) {
  return std::any_of(std::begin(kReadings), std::end(kReadings),
                     [query](const SqlReading& reading) {
                       return ScanQuery(query, reading).ends_in_line_comment;
                     });
}

std::string WithSplitMarkerReplaced(std::string_view query, std::string_view condition) {
  std::string replaced;
  size_t start = 0;
  for (const size_t offset : SplitMarkerOffsets(query)) {
    replaced.append(query, start, offset - start).append(condition);
    start = offset + kSplitMarker.size();
  }
  return replaced.append(query, start);
}

}  // namespace rowhaul::app
