// Conversion of one expression-matrix cell to a double, exactly as sscanf("%lf") converts the same
// zero-terminated text in the C locale; a cell with no numeric prefix gives 0.0. convertCell reads
// up to the zero byte at cell[length]. convertShortDecimal and convertShortDecimalPadded let a
// scanner convert the common cells while it finds their end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

double convertCell(const char *cell, std::size_t length);

namespace cells_detail {

inline constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
inline constexpr std::uint64_t kIntegerPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                                        100000, 1000000, 10000000, 100000000};
// 10^15 < 2^53: up to 15 digits the mantissa is an exact double.
inline constexpr std::ptrdiff_t kMaxShortDigits = 15;

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Appends the run of digits at p to mantissa, one byte at a time; returns the end of the run.
struct BytewiseDigits {
  static const char *append(const char *p, std::uint64_t &mantissa) {
    for (; isDigit(*p); ++p)
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    return p;
  }
};

// The same eight bytes at a time: needs eight readable bytes at every position up to the end of the
// run. A byte is a digit when its high nibble is 3 and stays 3 after adding 6; a carry out of a
// byte that is no digit can only spoil the bytes after it, which are not used.
struct WordDigits {
  static_assert(std::endian::native == std::endian::little);

  // Value of eight digit values, the first in the lowest byte.
  static std::uint64_t eightDigits(std::uint64_t v) {
    v = v * 10 + (v >> 8);
    return (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
            (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
           32;
  }

  static const char *append(const char *p, std::uint64_t &mantissa) {
    for (;;) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const std::uint64_t notDigits =
          ((word & 0xF0F0F0F0F0F0F0F0u) |
           (((word + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) ^
          0x3333333333333333u;
      const int n = std::countr_zero(notDigits) / 8;
      if (n == 0)
        return p;
      // Digits moved to the top bytes, zero digits shifted in below them.
      const std::uint64_t digits = (word - 0x3030303030303030u) << (8 * (8 - n));
      mantissa = mantissa * kIntegerPowersOfTen[n] + eightDigits(digits);
      p += n;
      if (n < 8)
        return p;
    }
  }
};

template <typename Digits> const char *convertShortDecimal(const char *text, double &value) {
  const bool negative = *text == '-';
  const char *p = text + negative;
  std::uint64_t mantissa = 0;
  // Integer parts of expression values are short: a byte at a time is cheapest there.
  const char *integerStart = p;
  p = BytewiseDigits::append(p, mantissa);
  std::ptrdiff_t digits = p - integerStart;
  std::ptrdiff_t fractionDigits = 0;
  if (*p == '.') {
    const char *fractionStart = ++p;
    p = Digits::append(p, mantissa);
    fractionDigits = p - fractionStart;
    digits += fractionDigits;
  }
  if (digits == 0 || digits > kMaxShortDigits)
    return nullptr; // beyond 15 digits the mantissa may be inexact, or have wrapped
  // Below 2^53 the signed conversion is exact, and cheaper than the unsigned one.
  const double magnitude =
      static_cast<double>(static_cast<std::int64_t>(mantissa)) / kPowersOfTen[fractionDigits];
  value = negative ? -magnitude : magnitude;
  return p;
}

} // namespace cells_detail

// Reads [-]digits[.digits] at text, at least one and at most 15 digits in all, and returns the
// first byte after it, or nullptr for any other text. When the byte returned ends the cell, value
// is what convertCell gives for the cell: the digits and the power of ten are exact doubles, so
// one IEEE division rounds the quotient correctly. The text must be ended by a byte that is not a
// digit.
inline const char *convertShortDecimal(const char *text, double &value) {
  return cells_detail::convertShortDecimal<cells_detail::BytewiseDigits>(text, value);
}

// The same, faster, for text whose byte that ends its last run of digits is followed by at least
// seven readable bytes.
inline const char *convertShortDecimalPadded(const char *text, double &value) {
  return cells_detail::convertShortDecimal<cells_detail::WordDigits>(text, value);
}
