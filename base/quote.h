// Quoting of texts for messages: "%q" puts a text in double quotes with
// backslash escapes for quotes, backslashes and non-printable characters.
#pragma once

#include <string>
#include <string_view>

namespace rowhaul {

// Returns `text` as a double-quoted literal: \" \\ \a \b \f \n \r \t \v,
// other control characters and invalid UTF-8 bytes as \xNN, DEL as \x7f,
// non-printable and invisible code points (format characters, separators,
// spaces other than U+0020, private use) as \uNNNN or \UNNNNNNNN; other
// UTF-8 is kept.
std::string Quote(std::string_view text);

}  // namespace rowhaul
