// The ranges of a split copy and the SQL that reads each: the copy's query
// as a derived table with the range's condition, or, where the query holds
// the marker {split}, the condition in place of the marker.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/copy/split_key.h"
#include "app/copy/split_marker.h"

namespace rowhaul::app {

// One range: keys from `lower` (inclusive) to `upper` (exclusive). The
// first range has no lower limit and also holds NULL keys; the last has no
// upper limit, so keys beyond the bounds of a live table are not lost.
struct SplitRange {
  int index = 0;
  std::optional<SplitKey> lower;
  std::optional<SplitKey> upper;
};

// `splits` ranges of equal width over [low, high].
std::vector<SplitRange> MakeSplitRanges(const SplitKey& low, const SplitKey& high, int splits);

// "range I/COUNT", I from 0 as in failure messages: how progress lines name
// the range.
std::string RangeNumber(const SplitRange& range, int splits);

// The condition that selects the range's rows, parenthesised;
// `quoted_column` is the column name quoted for the server.
std::string RangeCondition(const SplitRange& range, const std::string& quoted_column);

// The query that reads the rows of `range`.
std::string RangeQuery(std::string_view query, const SplitRange& range,
                       const std::string& quoted_column);

// The query whose one row holds MIN and MAX of the column over the copy's
// rows.
std::string BoundsQuery(std::string_view query, const std::string& quoted_column);

}  // namespace rowhaul::app
