#include "app/output/partition_path.h"

#include <charconv>
#include <cstdio>

namespace rowhaul::app {
namespace {

bool HiveEscapes(unsigned char c) {
  if (c < 0x20 || c == 0x7f) return true;
  switch (c) {
    case '"':
    case '#':
    case '%':
    case '\'':
    case '*':
    case '/':
    case ':':
    case '=':
    case '?':
    case '\\':
    case '{':
    case '[':
    case ']':
    case '^':
      return true;
    default:
      return false;
  }
}

template <typename Number>
std::string ShortestText(Number value) {
  char buffer[64];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end.ptr);
}

}  // namespace

std::string EscapeHivePathElement(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!HiveEscapes(c)) {
      escaped += ch;
      continue;
    }
    escaped += '%';
    escaped += kHex[c >> 4];
    escaped += kHex[c & 0xf];
  }
  return escaped;
}

std::string PartitionValueText(const parquet::Field& field, bool* is_null) {
  *is_null = false;
  switch (field.kind()) {
    case parquet::Field::Kind::kBytes:
      return std::string(field.bytes());
    case parquet::Field::Kind::kInt64:
      return ShortestText(field.int64_value());
    case parquet::Field::Kind::kDouble:
      return ShortestText(field.double_value());
    case parquet::Field::Kind::kFloat:
      return ShortestText(field.float_value());
    case parquet::Field::Kind::kNull:
      break;
  }
  *is_null = true;
  return {};
}

std::string HiveFolderName(std::string_view name, const parquet::Field& value) {
  bool is_null = false;
  const std::string text = PartitionValueText(value, &is_null);
  std::string folder = EscapeHivePathElement(name) + "=";
  folder +=
      is_null || text.empty() ? std::string(kHiveNullValue) : EscapeHivePathElement(text);
  return folder;
}

std::string PartitionFileName(int statement, int range, uint64_t number) {
  char name[96];
  std::snprintf(name, sizeof name, "part-%05d-%05d-%05llu.parquet", statement, range,
                static_cast<unsigned long long>(number));
  return name;
}

}  // namespace rowhaul::app
