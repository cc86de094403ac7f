// Conversion of one expression-matrix cell to a double, exactly as sscanf("%lf") converts the same
// zero-terminated text in the C locale; a cell with no numeric prefix gives 0.0. convertCell reads
// up to the zero byte at cell[length]. convertShortDecimal and convertShortDecimalPadded let a
// scanner convert the common cells while it finds their end; convertDecimalLanes converts a short
// cell from the sixteen bytes a scanner loaded to find its end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

double convertCell(const char *cell, std::size_t length);

// The same conversion into value; returns whether the cell is one finite number, perhaps followed
// by spaces (false for "NA", "7,59", "nan", "inf", "1e999", an empty cell).
bool convertCellChecked(const char *cell, std::size_t length, double &value);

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

// Sixteen 0x00 bytes, then sixteen 0xFF bytes, for lanesFrom.
alignas(32) inline constexpr unsigned char kLaneMasks[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Lanes n to 15 set (n from 0 to 16).
inline __m128i lanesFrom(int n) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(kLaneMasks + 16 - n));
}

// Multiplicative inverses of 5^k modulo 2^64: a multiple m of 10^k divided by 10^k is
// (m >> k) * kInverseFivePowers[k], exactly.
inline constexpr std::uint64_t inverseModTwo64(std::uint64_t odd) {
  std::uint64_t x = odd; // Newton's iteration doubles the correct low bits each step
  for (int i = 0; i < 6; ++i)
    x *= 2 - odd * x;
  return x;
}
inline constexpr std::uint64_t fivePower(int k) { return k == 0 ? 1 : 5 * fivePower(k - 1); }
inline constexpr std::uint64_t kInverseFivePowers[16] = {
    inverseModTwo64(fivePower(0)),  inverseModTwo64(fivePower(1)),  inverseModTwo64(fivePower(2)),
    inverseModTwo64(fivePower(3)),  inverseModTwo64(fivePower(4)),  inverseModTwo64(fivePower(5)),
    inverseModTwo64(fivePower(6)),  inverseModTwo64(fivePower(7)),  inverseModTwo64(fivePower(8)),
    inverseModTwo64(fivePower(9)),  inverseModTwo64(fivePower(10)), inverseModTwo64(fivePower(11)),
    inverseModTwo64(fivePower(12)), inverseModTwo64(fivePower(13)), inverseModTwo64(fivePower(14)),
    inverseModTwo64(fivePower(15))};
static_assert(kInverseFivePowers[15] * fivePower(15) == 1);

// The number whose decimal digits are the sixteen lanes of digits (values 0 to 9), lane 0 first.
inline std::uint64_t sixteenDigits(__m128i digits) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i tens = _mm_set1_epi32((1 << 16) | 10);
  const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                                        _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
  const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32((1 << 16) | 100));
  const __m128i octets =
      _mm_madd_epi16(_mm_packs_epi32(quads, quads), _mm_set1_epi32((1 << 16) | 10000));
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(octets));
  return (both & 0xFFFFFFFFu) * 100000000u + (both >> 32);
}

} // namespace cells_detail

// Converts a cell of length bytes (1 to 15) whose bytes are the first lanes of bytes when it reads
// [-]digits[.digits] with one to fifteen digits, and returns true; value is then what convertCell
// gives (the digits and the power of ten are exact doubles, and one IEEE division rounds the
// quotient correctly). Returns false for any other cell. The lanes from length on are ignored. No
// branch depends on where the point stands or how many digits there are, so a matrix's cells
// convert at a steady pace.
inline bool convertDecimalLanes(__m128i bytes, int length, double &value) {
  using namespace cells_detail;
  const __m128i ascii0 = _mm_set1_epi8('0');
  const __m128i offsets = _mm_sub_epi8(bytes, ascii0);
  const auto digitLanes = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets)));
  const auto pointLanes =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
  const unsigned negative =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')))) & 1u;
  const unsigned cellLanes = (1u << length) - 1;
  const unsigned body = cellLanes & ~negative; // the lanes after a sign
  const unsigned point = pointLanes & body;
  const unsigned misfits = (body & ~(digitLanes | point)) | (point & (point - 1));
  if (misfits != 0 || (digitLanes & body) == 0)
    return false;
  const bool hasPoint = point != 0;
  const int pointLane = std::countr_zero(point | (cellLanes + 1)); // length when there is none
  // Digit values, 0 for the sign and the point: close the point's gap (the lanes after it move
  // down one) and clear the lanes after the digits, which then stand left-aligned.
  const __m128i values = _mm_subs_epu8(bytes, ascii0);
  const __m128i afterPoint = lanesFrom(pointLane);
  const __m128i closed = _mm_or_si128(_mm_and_si128(afterPoint, _mm_srli_si128(values, 1)),
                                      _mm_andnot_si128(afterPoint, values));
  const int used = length - hasPoint; // sign and digits
  const __m128i kept = _mm_andnot_si128(lanesFrom(used), closed);
  // The sixteen lanes read as a number are the mantissa followed by 16 - used zeros.
  const int zeros = 16 - used;
  const std::uint64_t mantissa = (sixteenDigits(kept) >> zeros) * kInverseFivePowers[zeros];
  const int fractionDigits = length - pointLane - hasPoint;
  const double magnitude =
      static_cast<double>(static_cast<std::int64_t>(mantissa)) / kPowersOfTen[fractionDigits];
  value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) |
                                (static_cast<std::uint64_t>(negative) << 63));
  return true;
}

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
