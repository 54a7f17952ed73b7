// The scans of column texts into numbers. A scanned number, printed back,
// scans to the same number.
#include <charconv>
#include <cmath>
#include <string>

#include "fuzz/fuzz_check.h"
#include "parquet/encoding/value_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rowhaul::parquet;
  const std::string_view text = rowhaul::fuzz::AsText(data, size);
  int64_t i64 = 0;
  if (ScanInt64(text, &i64).ok()) {
    int64_t again = 0;
    FUZZ_CHECK(ScanInt64(std::to_string(i64), &again).ok() && again == i64);
  }
  int32_t i32 = 0;
  if (ScanInt32(text, &i32).ok()) {
    int32_t again = 0;
    FUZZ_CHECK(ScanInt32(std::to_string(i32), &again).ok() && again == i32);
    int64_t wide = 0;
    // Scans the original text, not the printed number: whatever fits the 32-bit scan must give the
    // same value in the 64-bit one.
    FUZZ_CHECK(ScanInt64(text, &wide).ok() && wide == i32);
  }
  double real = 0;
  const rowhaul::Status real_status = ScanDouble(text, &real);
  // Infinities and NaN are left out; NaN would fail the equality below even against itself.
  if (real_status.ok() && std::isfinite(real)) {
    char printed[64];
    // Without a precision, to_chars writes the shortest text that reads back exactly. It adds no
    // terminator, so the length comes from the end pointer.
    const auto end = std::to_chars(printed, printed + sizeof printed, real).ptr;
    double again = 0;
    FUZZ_CHECK(ScanDouble(std::string_view(printed, end - printed), &again).ok());
    // The sign bit is compared separately because -0.0 == 0.0.
    FUZZ_CHECK(again == real && std::signbit(again) == std::signbit(real));
  } else if (!real_status.ok()) {
    FUZZ_CHECK(!real_status.message().empty());
  }
  return 0;
}
