#include "backends/dm/dm_url.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "base/quote.h"

namespace rowhaul::dm {
namespace {

constexpr std::string_view kPasswordMask = "xxxxx";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsUserInfoChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
}

// Where the password may lie in a connection string, as offsets: from after
// the first ":" that follows "://" up to the last "@" of the whole string.
// Wider than what the URL syntax reads as the password, on purpose: a
// password holding "/", "?", "#" or "@" moves the URL's own division, and a
// user name holding ":" pushes part of the user into this range. Masking too
// much only hides address text; masking too little shows the password.
struct SecretRange {
  bool found = false;  // false: the string has no user information
  size_t begin = 0;
  size_t end = 0;  // begin == end: an empty password, masked all the same
};

SecretRange FindSecretRange(std::string_view text) {
  const size_t authority = text.find("://");
  if (authority == std::string_view::npos) return {};
  const size_t colon = text.find(':', authority + 3);
  const size_t at = text.rfind('@');
  if (colon == std::string_view::npos || at == std::string_view::npos || at < colon) {
    return {};
  }
  return {true, colon + 1, at};
}

// `piece` (a view into `text`) with the part that overlaps the password
// replaced by the mask.
std::string Redacted(std::string_view text, std::string_view piece) {
  const SecretRange secret = FindSecretRange(text);
  const size_t begin = static_cast<size_t>(piece.data() - text.data());
  const size_t end = begin + piece.size();
  const bool overlaps = secret.begin == secret.end
                            ? begin <= secret.begin && secret.begin < end
                            : begin < secret.end && secret.begin < end;
  if (!secret.found || !overlaps) return std::string(piece);
  std::string out(text.substr(begin, secret.begin > begin ? secret.begin - begin : 0));
  out += kPasswordMask;
  if (end > secret.end) out += text.substr(secret.end, end - secret.end);
  return out;
}

// The failure for `text`: its FAULT_PREFIX, then `piece` of the string in
// quotes when there is one, then FAULT_SUFFIX; both the string and the piece
// shown with the password masked.
Status ParseError(std::string_view text, std::string_view fault_prefix,
                  std::optional<std::string_view> piece = std::nullopt,
                  std::string_view fault_suffix = "") {
  std::string message = "parse " + Quote(Redacted(text, text)) + ": ";
  message += fault_prefix;
  if (piece.has_value()) message += Quote(Redacted(text, *piece));
  message += fault_suffix;
  return Status::Error(message);
}

// Finds a bad port of "host:port" or "[v6]:port" (empty ports are fine): the
// fault's prefix and the offending piece of `address`.
bool ValidPort(std::string_view address, std::string_view& fault,
               std::string_view& bad_piece) {
  size_t colon;
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    if (close == std::string_view::npos) {
      fault = "missing ']' in host";
      return false;
    }
    colon = close + 1;
    if (colon == address.size()) return true;
    if (address[colon] != ':') {
      fault = "invalid port ";
      bad_piece = address.substr(colon);
      return false;
    }
  } else {
    colon = address.rfind(':');
    if (colon == std::string_view::npos) return true;
  }
  const std::string_view port = address.substr(colon + 1);
  if (std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  fault = "invalid port ";
  bad_piece = address.substr(colon);
  return false;
}

// Percent-decodes `encoded` (a view into the connection string) into `out`;
// on a bad escape sets `bad_escape` to its view.
bool DecodePart(std::string_view encoded, std::string& out,
                std::string_view& bad_escape) {
  std::string bad_text;
  if (PercentDecode(encoded, false, out, bad_text)) return true;
  const size_t at = encoded.find(bad_text);
  bad_escape = encoded.substr(at == std::string_view::npos ? 0 : at, bad_text.size());
  return false;
}

}  // namespace

bool PercentDecode(std::string_view text, bool plus_is_space, std::string& out,
                   std::string& bad_escape) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 ||
          HexDigit(text[i + 2]) < 0) {
        bad_escape = std::string(text.substr(i, std::min<size_t>(3, text.size() - i)));
        return false;
      }
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

Result<DmUrl> ParseDmUrl(std::string_view text) {
  DmUrl url;
  std::string_view rest = text;
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    rest = rest.substr(0, hash);
  }
  std::string_view query;
  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return ParseError(text, "missing protocol scheme");
  }
  url.scheme = AsciiLowercase(rest.substr(0, colon));
  rest = rest.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view user_info = authority.substr(0, at);
      if (!std::all_of(user_info.begin(), user_info.end(), IsUserInfoChar)) {
        return ParseError(text, "net/url: invalid userinfo");
      }
      url.has_user_info = true;
      const size_t split = user_info.find(':');
      std::string_view bad_escape;
      if (!DecodePart(user_info.substr(0, split), url.user, bad_escape) ||
          (split != std::string_view::npos &&
           !DecodePart(user_info.substr(split + 1), url.password, bad_escape))) {
        return ParseError(text, "invalid URL escape ", bad_escape);
      }
      authority = authority.substr(at + 1);
    }
    std::string_view fault;
    std::string_view bad_piece;
    if (!ValidPort(authority, fault, bad_piece)) {
      if (bad_piece.empty()) return ParseError(text, fault);
      return ParseError(text, fault, bad_piece, " after host");
    }
    std::string host;
    std::string_view bad_escape;
    if (!DecodePart(authority, host, bad_escape)) {
      return ParseError(text, "invalid URL escape ", bad_escape);
    }
    url.address = std::move(host);
    if (slash != std::string_view::npos &&
        !DecodePart(rest.substr(slash + 1), url.path, bad_escape)) {
      return ParseError(text, "invalid URL escape ", bad_escape);
    }
  }
  // Query pairs that do not decode are dropped, as the parameters are optional.
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string key, value, bad_escape;
    if (!PercentDecode(pair.substr(0, eq), true, key, bad_escape)) continue;
    if (eq != std::string_view::npos &&
        !PercentDecode(pair.substr(eq + 1), true, value, bad_escape)) {
      continue;
    }
    key = AsciiLowercase(key);
    const bool seen = std::any_of(url.params.begin(), url.params.end(),
                                  [&](const auto& p) { return p.first == key; });
    if (!seen) url.params.emplace_back(std::move(key), std::move(value));
  }
  return url;
}

}  // namespace rowhaul::dm
