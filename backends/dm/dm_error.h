// Error records of the DM client: a code, a catalogue key or a message text,
// and a detail, shown in the process-wide message language.
#pragma once

#include <string>
#include <string_view>

namespace rowhaul::dm {

enum class Language { kSimplifiedChinese, kEnglish, kTraditionalChinese };

// Client error codes and their catalogue keys.
inline constexpr int kErrorInvalidSchema = 9001;  // "error.dsn.invalidSchema"
inline constexpr int kErrorNotQuery = 9005;       // "error.notQuerySQL"
inline constexpr int kErrorCommunication = 6001;  // "error.communicationError"
inline constexpr int kErrorConnectionClosed = 6060;  // "error.connectionClosed"
inline constexpr int kErrorDataTruncated = 6071;     // "error.dataTruncated"

// Sets the language from a `language` setting value ("cn", "en", "cnt_hk",
// "hk", "tw", any letter case). Other values leave it unchanged.
void SetLanguage(std::string_view value);

// The message of `key` in the current language; the key itself when the
// catalogue lacks it.
std::string Message(std::string_view key);

// "Error CODE: MESSAGE" + detail + "\nstack info:\n". Records are raised
// without a call trace, so nothing follows "stack info:".
std::string ErrorText(int code, std::string_view message, std::string_view detail = {});

// The text of a client error of our own, looked up in the catalogue now.
std::string ClientErrorText(int code, std::string_view detail = {});

}  // namespace rowhaul::dm
