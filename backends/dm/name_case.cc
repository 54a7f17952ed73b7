#include "backends/dm/name_case.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "base/utf8.h"

namespace rowhaul::dm {
namespace {

// The C library's C.UTF-8 locale carries the Unicode case tables, and using
// it through towupper_l leaves the process locale alone. Made once and kept:
// names are cased on the pool's connect thread and on the main thread.
locale_t CaseLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

uint32_t MapLetter(uint32_t code_point, ColumnNameCase name_case) {
  const locale_t locale = CaseLocale();
  if (locale == locale_t{}) {
    // Without the tables only ASCII letters can be mapped.
    if (code_point >= 0x80) return code_point;
    const wint_t ascii = static_cast<wint_t>(code_point);
    return name_case == ColumnNameCase::kUpper ? towupper(ascii) : towlower(ascii);
  }
  const wint_t wide = static_cast<wint_t>(code_point);
  return name_case == ColumnNameCase::kUpper ? towupper_l(wide, locale)
                                             : towlower_l(wide, locale);
}

void AppendUtf8(uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string ChangeNameCase(std::string_view name, ColumnNameCase name_case) {
  if (name_case == ColumnNameCase::kAsReported) return std::string(name);
  std::string out;
  out.reserve(name.size());
  for (size_t pos = 0; pos < name.size();) {
    uint32_t code_point = 0;
    const size_t length = DecodeUtf8(name, pos, &code_point);
    if (length == 0) {
      out += name[pos++];
      continue;
    }
    AppendUtf8(MapLetter(code_point, name_case), out);
    pos += length;
  }
  return out;
}

}  // namespace rowhaul::dm
