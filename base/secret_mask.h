// Keeping the connection password out of every text the process prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rowhaul {

// What stands in a printed text where the password was.
inline constexpr std::string_view kSecretMask = "xxxxx";
inline constexpr size_t kMinEmbeddedLength = 4;

// Finds a secret in a text in every form it can take there: as written,
// percent-decoded (as a URL's user information is read), escaped inside a
// quoted text, and with any of its bytes percent-encoded in either letter
// case. A secret shorter than kMinEmbeddedLength bytes is masked only where
// no letter or digit adjoins it: inside a word ("p" in "unsupported") it
// reveals nothing, and masking it there would ruin the message.
class SecretMask {
 public:
  SecretMask() = default;
  explicit SecretMask(std::string_view secret);

  // `text` with every occurrence of the secret replaced by kSecretMask.
  std::string Apply(std::string_view text) const;

 private:
  // Where an occurrence of `form` that begins at text[pos] ends, or 0.
  static size_t MatchAt(std::string_view text, size_t pos, std::string_view form);

  std::vector<std::string> forms_;
  bool short_ = false;  // masked only where it stands apart
};

// The mask for everything the process prints (the fatal stop, log lines).
// Set once, before any thread starts; it masks nothing until then.
void SetPrintedTextSecret(std::string_view secret);

// Adds a further secret (an object store's secret key or session token) to
// what the printed-text mask hides, beside the one set above. Called before
// any thread starts, like SetPrintedTextSecret.
void AddPrintedTextSecret(std::string_view secret);

// `text` as it may be printed.
std::string MaskPrintedText(std::string_view text);

}  // namespace rowhaul
