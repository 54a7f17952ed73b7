// The marker {split} in a split copy's query: the place where each range's
// condition goes. It counts only in SQL text, never inside a comment or a
// quoted string or name, where replacing it would change a literal instead
// of the rows read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rowhaul::app {

inline constexpr std::string_view kSplitMarker = "{split}";

// The offsets, ascending, of the markers of `query` that stand in SQL text:
// not in a comment ("--" or "#" to the end of the line, "/* */") nor
// between quotes ('...', "...", `...`, a doubled quote standing for one).
// How a backslash inside quotes, a "#" and a "--" without a blank after it
// are read depends on the server and its SQL mode; a marker counts only if
// it stands in SQL text in every reading.
std::vector<size_t> SplitMarkerOffsets(std::string_view query);

bool HasSplitMarker(std::string_view query);

// True when some reading of `query` ends inside a "--" or "#" comment: text
// put after it must then start on a line of its own.
bool EndsInLineComment(std::string_view query);

// `query` with `condition` in place of each marker SplitMarkerOffsets
// finds; the text elsewhere, other "{split}" included, is kept as written.
std::string WithSplitMarkerReplaced(std::string_view query, std::string_view condition);

}  // namespace rowhaul::app
