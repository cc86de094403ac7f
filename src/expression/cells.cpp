// Cells are converted in three tiers. Short plain decimals ([-]digits[.digits], at most 15 digits)
// are one correctly rounded division of two exact doubles. Other plain decimals go to
// std::from_chars, which is exact. Everything else (leading white space or '+', hex, inf and nan
// spellings, results out of range, malformed exponents) goes to strtod on the cut cell, with the
// three places where glibc's scanf differs from strtod handled first.
#include "expression/cells.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>

static_assert(FLT_EVAL_METHOD == 0, "the short-decimal path needs double arithmetic in double");

namespace {

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool startsWithNoCase(const char *text, const char *lowerWord) {
  for (; *lowerWord != '\0'; ++text, ++lowerWord)
    if (lower(*text) != *lowerWord)
      return false;
  return true;
}

bool isHexDigit(char c) {
  const char l = lower(c);
  return isDigit(c) || (l >= 'a' && l <= 'f');
}

// The white space of the C locale that may stand in a cell (TAB, LF and CR never do).
bool isSpace(char c) {
  return c == ' ' || c == '\v' || c == '\f' || c == '\t' || c == '\n' || c == '\r';
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int kMaxShortDigits = 15; // 10^15 < 2^53: the digits form an exact double

// [-]digits[.digits] with at most 15 digits, not followed by an exponent: the value is
// digits / 10^fractionDigits, both exact, so one IEEE division rounds it correctly.
bool convertShortDecimal(const char *p, const char *end, double &out) {
  const bool negative = *p == '-';
  p += negative;
  std::uint64_t mantissa = 0;
  int digits = 0;
  for (; p < end && isDigit(*p); ++p, ++digits)
    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  int fractionDigits = 0;
  if (p < end && *p == '.')
    for (++p; p < end && isDigit(*p); ++p, ++fractionDigits)
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  digits += fractionDigits;
  if (digits == 0 || digits > kMaxShortDigits || (p < end && lower(*p) == 'e'))
    return false;
  const double magnitude = static_cast<double>(mantissa) / kPowersOfTen[fractionDigits];
  out = negative ? -magnitude : magnitude;
  return true;
}

// glibc's scanf collects the characters of the number before handing them to strtod, and its
// collection differs from strtod's longest prefix in three ways:
//  - after "inf", an 'i' commits it to "infinity": "infin" converts nothing (strtod reads "inf");
//  - it stops after "nan", so a "(chars)" payload is never read (strtod stores it in the NaN);
//  - "0x" with neither a hex digit nor a point after it converts nothing, so "-0x" stays +0.0
//    (strtod reads "-0" and gives -0.0).
double convertExact(const char *cell) {
  const char *p = cell;
  while (isSpace(*p))
    ++p;
  const char *body = p + (*p == '+' || *p == '-');
  const bool negative = *p == '-';
  switch (lower(*body)) {
  case 'i':
    if (!startsWithNoCase(body, "inf") ||
        (lower(body[3]) == 'i' && !startsWithNoCase(body, "infinity")))
      return 0.0;
    break;
  case 'n':
    if (!startsWithNoCase(body, "nan"))
      return 0.0;
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
  case '0':
    if (lower(body[1]) == 'x' && !isHexDigit(body[2]) && body[2] != '.')
      return 0.0;
    break;
  default:
    break;
  }
  return std::strtod(p, nullptr);
}

} // namespace

double convertCell(const char *cell, std::size_t length) {
  const char *end = cell + length;
  const char *body = cell + (*cell == '-');
  const bool plainDecimal = isDigit(*body) ? !(body[0] == '0' && lower(body[1]) == 'x')
                                           : (*body == '.' && isDigit(body[1]));
  if (plainDecimal) {
    double value;
    if (convertShortDecimal(cell, end, value))
      return value;
    // from_chars leaves out of range results to the exact path, which gives what strtod gives.
    const auto [stop, error] = std::from_chars(cell, end, value);
    if (error == std::errc())
      return value;
  }
  return convertExact(cell);
}
