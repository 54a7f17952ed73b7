#include "sql/tls_settings.h"

#include "base/ascii.h"

namespace rowhaul::sql {
namespace {

constexpr struct {
  TlsMode mode;
  std::string_view name;
} kModeNames[] = {
    {TlsMode::kDisabled, "DISABLED"},
    {TlsMode::kPreferred, "PREFERRED"},
    {TlsMode::kRequired, "REQUIRED"},
    {TlsMode::kVerifyCa, "VERIFY_CA"},
    {TlsMode::kVerifyIdentity, "VERIFY_IDENTITY"},
};

}  // namespace

std::string_view TlsModeName(TlsMode mode) {
  for (const auto& entry : kModeNames) {
    if (entry.mode == mode) return entry.name;
  }
  return "";
}

std::optional<TlsMode> TlsModeFromName(std::string_view name) {
  for (const auto& entry : kModeNames) {
    if (AsciiEqualsIgnoreCase(entry.name, name)) return entry.mode;
  }
  return std::nullopt;
}

}  // namespace rowhaul::sql
