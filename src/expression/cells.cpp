// Cells are converted in three tiers. Short plain decimals that fill the cell go through
// convertShortDecimal. Other plain decimals go to std::from_chars, which is exact. Everything else
// (leading white space or '+', hex, inf and nan spellings, results out of range, malformed
// exponents) goes to strtod on the cut cell, with the three places where glibc's scanf differs from
// strtod handled first.
#include "expression/cells.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>

static_assert(FLT_EVAL_METHOD == 0, "convertShortDecimal needs double arithmetic in double");

namespace {

using cells_detail::isDigit;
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

// glibc's scanf collects the characters of the number before handing them to strtod, and its
// collection differs from strtod's longest prefix in three ways:
//  - after "inf", an 'i' commits it to "infinity": "infin" converts nothing (strtod reads "inf");
//  - it stops after "nan", so a "(chars)" payload is never read (strtod stores it in the NaN);
//  - "0x" with neither a hex digit nor a point after it converts nothing, so "-0x" stays +0.0
//    (strtod reads "-0" and gives -0.0).
// Spaces (not TAB, LF or CR: those end a cell) from p to end only.
bool onlySpaces(const char *p, const char *end) {
  for (; p < end; ++p)
    if (*p != ' ' && *p != '\v' && *p != '\f')
      return false;
  return true;
}

// whole: whether the number read is finite and only spaces follow it up to the zero byte at end.
double convertExact(const char *cell, const char *end, bool &whole) {
  whole = false;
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
  char *stop = nullptr;
  const double value = std::strtod(p, &stop);
  whole = stop != p && std::isfinite(value) && onlySpaces(stop, end);
  return value;
}

} // namespace

bool convertCellChecked(const char *cell, std::size_t length, double &value) {
  const char *end = cell + length;
  const char *body = cell + (*cell == '-');
  const bool plainDecimal = isDigit(*body) ? !(body[0] == '0' && lower(body[1]) == 'x')
                                           : (*body == '.' && isDigit(body[1]));
  if (plainDecimal) {
    const char *stop = convertShortDecimal(cell, value);
    if (stop == end)
      return true;
    // from_chars leaves out of range results to the exact path, which gives what strtod gives.
    const auto [last, error] = std::from_chars(cell, end, value);
    if (error == std::errc())
      return onlySpaces(last, end);
  }
  bool whole = false;
  value = convertExact(cell, end, whole);
  return whole;
}

double convertCell(const char *cell, std::size_t length) {
  double value = 0;
  convertCellChecked(cell, length, value);
  return value;
}
