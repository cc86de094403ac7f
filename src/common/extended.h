// The extended precision type of all kernel arithmetic: x87 80-bit, 64-bit significand.
// Values are rounded to double with an explicit static_cast exactly where a result is defined as a
// double, and nowhere else.
#pragma once

#include <limits>

using extended = long double;
static_assert(std::numeric_limits<extended>::digits == 64,
              "kernel arithmetic needs the x87 extended format (64-bit significand)");
