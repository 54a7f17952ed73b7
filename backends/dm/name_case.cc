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
    AppendUtf8(MapLetter(code_point, name_case), &out);
    pos += length;
  }
  return out;
}

}  // namespace rowhaul::dm
