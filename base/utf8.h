// UTF-8 checks for column texts: validation and the replacement of bytes that
// are not part of a valid sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rowhaul {

// Decodes one UTF-8 sequence at text[pos]; returns its length, or 0 when the
// bytes there do not form a valid, shortest-form sequence (surrogates and
// code points above U+10FFFF are invalid).
size_t DecodeUtf8(std::string_view text, size_t pos, uint32_t* code_point);

// True when all of `text` is valid UTF-8. Fast on ASCII; never allocates.
bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF) to *out.
void AppendUtf8(uint32_t code_point, std::string* out);

// Writes `text` into *out with every byte that is not part of a valid
// sequence replaced by U+FFFD (EF BF BD), one per byte. Reuses *out's storage.
void ReplaceInvalidUtf8(std::string_view text, std::string* out);

}  // namespace rowhaul
