#include "storage/s3/s3_location.h"

#include "base/quote.h"
#include "base/utf8.h"

namespace rowhaul {
namespace {

constexpr std::string_view kScheme = "s3://";
constexpr size_t kMaxKeyBytes = 1024;

bool IsLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Four dot-separated groups of digits: stores refuse such bucket names.
bool LooksLikeIpAddress(std::string_view name) {
  int groups = 1;
  for (char c : name) {
    if (c == '.') {
      ++groups;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return groups == 4;
}

// Why `name` is not a bucket name, or "" when it is one.
std::string BucketNameProblem(std::string_view name) {
  if (name.empty()) return "the bucket name is empty";
  if (name.size() < 3 || name.size() > 63) return "a bucket name has 3 to 63 characters";
  for (char c : name) {
    if (!IsLowerAlnum(c) && c != '.' && c != '-') {
      return "a bucket name has only lowercase letters, digits, dots and hyphens";
    }
  }
  if (!IsLowerAlnum(name.front()) || !IsLowerAlnum(name.back())) {
    return "a bucket name starts and ends with a letter or digit";
  }
  if (name.find("..") != std::string_view::npos ||
      name.find(".-") != std::string_view::npos ||
      name.find("-.") != std::string_view::npos) {
    return "a bucket name has no empty or hyphen-edged dot-separated label";
  }
  // Comes after the label checks, so none of the groups counted is empty.
  if (LooksLikeIpAddress(name)) return "a bucket name is not an IP address";
  return "";
}

// Why `key` is not an object key this tool writes, or "" when it is one.
std::string KeyProblem(std::string_view key) {
  if (key.empty()) return "the object key is empty";
  if (key.size() > kMaxKeyBytes) return "an object key has at most 1024 bytes";
  if (!IsValidUtf8(key)) return "the object key is not valid UTF-8";
  for (char c : key) {
    // Where char is signed, a byte of 0x80 or more would be negative and pass for a control
    // character, which would refuse valid non-ASCII keys.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) return "the object key holds a NUL byte";
    if (byte < 0x20 || byte == 0x7f) return "the object key holds a control character";
  }
  size_t start = 0;
  while (true) {
    // For "a/b/" the segments are "a", "b" and, with start at 4, an empty one, which refuses the
    // trailing slash.
    const size_t end = key.find('/', start);
    const std::string_view segment = key.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment.empty())
      return "the object key has an empty path segment (\"//\" or an edge \"/\")";
    if (segment == "." || segment == "..")
      return "the object key has a \".\" or \"..\" segment";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return "";
}

}  // namespace

bool IsS3Url(std::string_view text) { return text.substr(0, kScheme.size()) == kScheme; }

Result<S3Location> ParseS3Location(std::string_view text) {
  const auto fail = [&](const std::string& why) {
    return Status::Error("object location " + Quote(text) + ": " + why);
  };
  if (!IsS3Url(text)) return fail("it does not start with s3://");
  const std::string_view rest = text.substr(kScheme.size());
  const size_t slash = rest.find('/');
  // Without a slash, substr takes everything left, so the bucket is still checked before the
  // missing key is reported.
  const std::string_view bucket = rest.substr(0, slash);
  if (const std::string problem = BucketNameProblem(bucket); !problem.empty()) {
    return fail(problem);
  }
  if (slash == std::string_view::npos)
    return fail("the object key is missing (s3://BUCKET/KEY)");
  const std::string_view key = rest.substr(slash + 1);
  if (const std::string problem = KeyProblem(key); !problem.empty()) return fail(problem);
  return S3Location{std::string(bucket), std::string(key)};
}

}  // namespace rowhaul
