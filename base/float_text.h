// The shortest text of a floating-point number: the form the access layer
// gives float columns, and the text a typed double stands for in the writer.
#pragma once

#include <string>

namespace rowhaul {

// Appends the shortest text that reads back as exactly `value` at 64-bit or
// 32-bit precision: exponent form ("1e+06", "1.5e-07") when the decimal
// exponent is below -4 or at least 6, else plain ("123456", "0.0001");
// "NaN", "+Inf", "-Inf", "-0".
void AppendShortestFloat64(double value, std::string* out);
void AppendShortestFloat32(float value, std::string* out);

}  // namespace rowhaul
