/*
 * Checks the conversion of a matrix cell to a double against glibc's "%lf", bit for bit. The
 * general converter is run on fixed tables, tricky strings and large sets of random cells. The
 * faster readers for plain decimals may decline a cell, so they are held to the right value when
 * they accept one, and to accepting enough of them. The random generators have fixed seeds, so a
 * failing cell comes up again on the next run.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <emmintrin.h>

#include "expression/cells.h"

namespace {

// Comparing bits tells -0.0 from 0.0 and one NaN from another; memcpy reads them without breaking
// the aliasing rules.
std::uint64_t bitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// What "%lf" stores for a cell, 0.0 when it converts nothing.
double scanfValue(const std::string &cell) {
  // sscanf leaves the variable untouched when nothing matches, so this start value is the result
  // for cells such as "NA".
  double value = 0.0;
  std::sscanf(cell.c_str(), "%lf", &value);
  return value;
}

double convert(const std::string &cell) { return convertCell(cell.c_str(), cell.size()); }

// Compares every cell bit for bit with scanf and reports the first few that differ.
void expectSameAsScanf(const std::vector<std::string> &cells) {
  int failures = 0;
  for (const std::string &cell : cells) {
    const double expected = scanfValue(cell);
    const double actual = convert(cell);
    // The counter rises only when the bits differ, because && stops before it otherwise. Beyond 20
    // mismatches they are still counted for the final check but no longer printed.
    if (bitsOf(expected) != bitsOf(actual) && ++failures <= 20)
      ADD_FAILURE() << "cell \"" << cell << "\": scanf " << std::hexfloat << expected << ", got "
                    << actual;
  }
  EXPECT_EQ(failures, 0) << "of " << cells.size() << " cells";
}

std::string format(const char *fmt, auto... args) {
  // snprintf returns the length it wanted, not the length it stored, so the text must stay under
  // 1200 characters. The longest used here is "%.780Le", at about 790.
  char text[1200];
  const int n = std::snprintf(text, sizeof text, fmt, args...);
  return std::string(text, static_cast<std::size_t>(n));
}

struct TableCase {
  const char *cell;
  double expected;
};

// The conversion table, including glibc's own answers where "%lf" is lenient or strict.
const TableCase kTable[] = {
    {"7.123456", 7.123456},
    {"1.5e3", 1500.0},
    {"2 x", 2.0},
    {"NA", 0.0},
    {"", 0.0},
    {"-.5", -0.5},
    {"5.", 5.0},
    {".", 0.0},
    {"-", 0.0},
    {"+", 0.0},
    {" \v\f 7", 7.0},
    {"+1.25", 1.25},
    {"+-1", 0.0},
    {"1..2", 1.0},
    {"1e", 1.0},   // glibc accepts the number before an exponent with no digits
    {"1e+", 1.0},  // the same with a sign
    {"1E-x", 1.0}, // the same before junk
    {"1e5e", 1e5},
    {"0x1p3", 8.0},
    {"0X1.8P1", 3.0},
    {"-0x.8", -0.5},
    {"0x1p", 1.0},
    {"0xg", 0.0},
    {"infinity", HUGE_VAL},
    {"-INF", -HUGE_VAL},
    {"infx", HUGE_VAL},
    {"infin", 0.0}, // glibc commits to "infinity" once it has read "infi"
    {"1e400", HUGE_VAL},
    {"-1e400", -HUGE_VAL},
    {"1e-400", 0.0},
    {"4.9e-324", 4.9e-324},
    {"2.2250738585072011e-308", 2.2250738585072011e-308},
    {"12345678901234567890123", 12345678901234567890123.0},
    {"0.30000000000000000000001", 0.3},
    {"1.7976931348623157e308", DBL_MAX},
    {"1.7976931348623159e308", HUGE_VAL},
};

// The expected values are literals, so this test does not depend on scanf. The same cells are
// compared with scanf further down, which would show a C library that behaves differently.
TEST(CellConversion, GivesTheTableValues) {
  for (const TableCase &c : kTable)
    EXPECT_EQ(bitsOf(convert(c.cell)), bitsOf(c.expected)) << "cell \"" << c.cell << "\"";
}

// "-0" keeps its sign, but "-0x" converts nothing and gives +0.0. A NaN comes back as the plain
// quiet pattern, with the sign bit as the one thing taken from the cell.
TEST(CellConversion, KeepsSignOfZeroAndNaNWithoutPayload) {
  EXPECT_EQ(bitsOf(convert("-0")), bitsOf(-0.0));
  EXPECT_EQ(bitsOf(convert("-0.000000")), bitsOf(-0.0));
  EXPECT_EQ(bitsOf(convert("-0x")), bitsOf(0.0)); // glibc converts nothing here: +0.0
  EXPECT_EQ(bitsOf(convert("nan")), 0x7ff8000000000000u);
  EXPECT_EQ(bitsOf(convert("-NaN")), 0xfff8000000000000u);
  EXPECT_EQ(bitsOf(convert("nan(123)")), 0x7ff8000000000000u); // the payload is not read
}

// The length decides where the cell ends: 4 covers "12.5" and 2 covers "3e", whose exponent has no
// digits and is dropped.
TEST(CellConversion, ReadsOnlyUpToTheGivenLength) {
  const char text[] = "12.5\0"
                      "99";
  EXPECT_EQ(convertCell(text, 4), 12.5);
  // The literal is split because "\07" would be read as a single octal escape instead of a zero
  // byte followed by 7.
  const char exponent[] = "3e\0"
                          "7";
  EXPECT_EQ(convertCell(exponent, 2), 3.0);
}

TEST(CellConversion, MatchesScanfOnTrickyCells) {
  std::vector<std::string> cells;
  for (const TableCase &c : kTable)
    cells.emplace_back(c.cell);
  // Several cells sit on a rounding edge. 9007199254740993 is 2^53 + 1, halfway between two
  // doubles, and goes to the even one below. 2.4703282292062327e-324 lies just under half the
  // smallest subnormal and gives 0, while the same number ending in 8 lies just above and gives
  // 4.9e-324. 0x1p-1075 is exactly half and also gives 0. The exponents of eighteen nines must not
  // overflow the exponent counter. "\x01" is split from "1" because a hex escape would otherwise
  // take in that digit as well.
  for (const char *c : {"1e-",
                        "1E",
                        "1ex",
                        ".e1",
                        "0x",
                        "0x1p+",
                        "0x.",
                        "0x.p1",
                        "0x1.",
                        "infinit",
                        "infi",
                        "inf",
                        "INFx",
                        "nanx",
                        "nan(",
                        "nan()",
                        "nan(abc",
                        "-nan",
                        "+nan",
                        "nan(1)x",
                        "-nan(7)",
                        " 1",
                        "+1",
                        "--1",
                        "1e5.5",
                        "00x1",
                        "-0",
                        "-0x",
                        "-0xg",
                        "-0xp1",
                        "0x-1",
                        "i",
                        "n",
                        "na",
                        "+.",
                        "+.e",
                        "1.e",
                        "1.e5",
                        ".5e",
                        "e5",
                        "\x01"
                        "1",
                        "1\xff",
                        "0x1p-1074",
                        "0x1p-1075",
                        "0x1p1024",
                        "-inf",
                        "infinityx",
                        "nan(_a9)",
                        "nan(a-b)",
                        "+infinit",
                        "- 1",
                        "2.4703282292062327e-324",
                        "2.4703282292062328e-324",
                        "1e-320",
                        "-1e-320",
                        "0.000000000000000000000000000001",
                        "1e999999999999999999",
                        "1e-999999999999999999",
                        "0e999999",
                        "000000000000000000000000000000001.5",
                        "9007199254740993",
                        "9007199254740992.5",
                        "123456789012345.6",
                        "1234567890123456",
                        "0.1234567890123456",
                        "99999999999999999999e-20"})
    cells.emplace_back(c);
  expectSameAsScanf(cells);
}

TEST(CellConversion, MatchesScanfOnRandomDecimals) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> expression(-2.0, 16.0);
  std::uniform_int_distribution<int> precision(0, 20);
  std::vector<std::string> cells;
  for (int i = 0; i < 60000; ++i) {
    const double v = expression(rng);
    cells.push_back(format("%.*f", precision(rng), v));
    // precision(rng) - 10 runs from -10 to 10, so the value is scaled by up to ten powers of ten
    // either way.
    cells.push_back(format("%.*e", precision(rng), v * std::pow(10.0, precision(rng) - 10)));
    cells.push_back(format("%.*g", precision(rng), v));
  }
  // Every kind of double, normal and subnormal, at round-trip and shortened precision.
  for (int i = 0; i < 60000; ++i) {
    double v;
    // Random bits reach every exponent evenly, subnormals included, which a uniform range of
    // values would hardly ever do.
    const std::uint64_t bits = rng();
    std::memcpy(&v, &bits, sizeof v);
    // Patterns with all exponent bits set are infinities or NaNs, which are tested elsewhere.
    if (!std::isfinite(v))
      continue;
    // Seventeen significant digits are enough to identify any double, and %a adds its exact
    // hexadecimal form.
    cells.push_back(format("%.17g", v));
    cells.push_back(format("%.*g", precision(rng) + 1, v));
    cells.push_back(format("%a", v));
  }
  expectSameAsScanf(cells);
}

TEST(CellConversion, MatchesScanfOnLongMantissasAndExtremeExponents) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> digit(0, 9);
  // From 16 digits on, a mantissa may no longer fit a double exactly, so a shortcut through exact
  // integers has to give way to correct rounding.
  std::uniform_int_distribution<int> length(16, 40);
  // Wider than the range of double on both sides, so some cells underflow to zero or a subnormal
  // and others overflow to infinity.
  std::uniform_int_distribution<int> exponent(-360, 330);
  std::vector<std::string> cells;
  for (int i = 0; i < 30000; ++i) {
    std::string mantissa;
    const int n = length(rng);
    for (int d = 0; d < n; ++d)
      mantissa.push_back(static_cast<char>('0' + digit(rng)));
    // The point falls after 0 to 9 digits; at 0 the cell begins with the point itself.
    const std::size_t point = static_cast<std::size_t>(digit(rng)) % mantissa.size();
    std::string cell = i % 2 ? "-" : "";
    cell.append(mantissa, 0, point).append(".").append(mantissa, point);
    cells.push_back(cell);
    cells.push_back(cell + "e" + std::to_string(exponent(rng)));
  }
  expectSameAsScanf(cells);
}

// Exact decimal expansions of the midpoints between neighbouring doubles, and their neighbours
// one unit away in the last digit: the cases that decide correct rounding.
TEST(CellConversion, MatchesScanfOnHalfwayCases) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-1070, 1020);
  std::vector<std::string> cells;
  for (int i = 0; i < 4000; ++i) {
    const double low = std::ldexp(mantissa(rng), exponent(rng));
    const double high = std::nextafter(low, HUGE_VAL);
    // A midpoint needs one bit more than a double has. The x87 long double, with its 64-bit
    // mantissa and wider exponent range, holds it exactly.
    const long double middle = (static_cast<long double>(low) + high) / 2;
    // 780 digits after the point are enough to write the midpoint out in full, so the text is
    // exact and not itself rounded.
    std::string exact = format("%.780Le", middle);
    const std::size_t e = exact.find('e');
    // Cuts the trailing zeros in front of the exponent. In "1.2500e+00" e is 6 and the last other
    // digit is at 3, so two characters go and "1.25e+00" is left.
    const std::size_t lastNonZero = exact.find_last_not_of('0', e - 1);
    exact.erase(lastNonZero + 1, e - lastNonZero - 1);
    cells.push_back(exact);
    std::string above = exact;
    const std::size_t last = above.find('e') - 1;
    // A 9 is skipped, since adding one would give the character after '9' instead of a carry.
    if (above[last] != '9') {
      above[last] = static_cast<char>(above[last] + 1);
      cells.push_back(above);
    }
    // Has the same length as above, so the index last points to the same digit here.
    std::string below = exact;
    if (below[last] != '0') {
      below[last] = static_cast<char>(below[last] - 1);
      cells.push_back(below);
    }
  }
  expectSameAsScanf(cells);
}

// The scanners' short-decimal readers, ended by a TAB as in a matrix line: whenever they stop on
// the TAB, the value must be the one scanf gives for the cell.
TEST(CellConversion, ShortDecimalReadersAgreeWithScanf) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(0, 18);
  std::uniform_int_distribution<int> shape(0, 5);
  std::vector<std::string> cells = {"0",
                                    "-0",
                                    ".5",
                                    "5.",
                                    "-.5",
                                    "123456789012345",
                                    "1234567890123456",
                                    "12345678.1234567",
                                    "99999999.9999999"};
  for (int i = 0; i < 200000; ++i) {
    std::string cell = shape(rng) == 0 ? "-" : "";
    const int integerDigits = length(rng);
    for (int d = 0; d < integerDigits; ++d)
      cell.push_back(static_cast<char>('0' + digit(rng)));
    if (shape(rng) != 1) {
      cell.push_back('.');
      for (int d = length(rng); d > 0; --d)
        cell.push_back(static_cast<char>('0' + digit(rng)));
    }
    // One cell in six gets an extra character, mostly one the readers must stop at; a 9 only makes
    // the number longer.
    if (shape(rng) == 2)
      cell.push_back("eE.x9-"[digit(rng) % 6]);
    cells.push_back(cell);
  }
  int converted = 0;
  for (const std::string &cell : cells) {
    // The zero bytes at the end give the padded reader room to load whole words beyond the cell
    // without leaving the string.
    const std::string line = cell + "\t1\n" + std::string(8, '\0');
    const double expected = scanfValue(cell);
    double bytewise = 0.0, wordwise = 0.0;
    const char *stopBytewise = convertShortDecimal(line.c_str(), bytewise);
    const char *stopWordwise = convertShortDecimalPadded(line.c_str(), wordwise);
    // The two readers must stop at the same place even on cells they do not accept.
    ASSERT_EQ(stopBytewise, stopWordwise) << cell;
    // Stopping on the TAB means the whole cell was taken. In other cases the value is not checked.
    if (stopBytewise == line.c_str() + cell.size()) {
      ++converted;
      ASSERT_EQ(bitsOf(bytewise), bitsOf(expected)) << cell;
      ASSERT_EQ(bitsOf(wordwise), bitsOf(expected)) << cell;
    }
  }
  EXPECT_GT(converted, 50000); // the readers took a fair share of the cells
}

// The sixteen-lane reader on short cells of every shape, followed by a TAB and bytes that could
// pass for more of the number: when it converts, the value is the one scanf gives, and every cell
// of the plain shape (a sign, digits, one point) up to fifteen bytes converts.
TEST(CellConversion, LaneReaderAgreesWithScanf) {
  std::mt19937_64 rng(13);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(0, 9);
  std::uniform_int_distribution<int> shape(0, 7);
  static const char kTrailing[] = "0123456789.-e";
  std::vector<std::string> cells = {"0",
                                    "-0",
                                    ".5",
                                    "5.",
                                    "-.5",
                                    "-5.",
                                    ".",
                                    "-",
                                    "-.",
                                    "..",
                                    "1.2.3",
                                    "--1",
                                    "1-",
                                    "99999999999999.",
                                    "-9999999999999.9",
                                    "123456789012345",
                                    "0.00000000000001"};
  for (const TableCase &c : kTable)
    cells.emplace_back(c.cell);
  const auto digits = [&](int n) {
    std::string text;
    for (; n > 0; --n)
      text.push_back(static_cast<char>('0' + digit(rng)));
    return text;
  };
  for (int i = 0; i < 300000; ++i) {
    std::string cell = shape(rng) == 0 ? "-" : "";
    cell += digits(length(rng));
    if (shape(rng) != 1) {
      cell += '.';
      cell += digits(length(rng));
    }
    const char stray = ".-+ex"[digit(rng) % 5]; // a second point, a sign or a letter
    // Shape 2 puts the stray character at the end and shape 3 at the front; for the other shapes
    // it is dropped.
    if (const int where = shape(rng); where == 2)
      cell += stray;
    else if (where == 3)
      cell = std::string(1, stray) + cell;
    cells.push_back(cell);
  }
  int converted = 0;
  for (const std::string &cell : cells) {
    // The reader sees sixteen bytes, and one of them is for the TAB, which leaves fifteen for the
    // cell. Longer table entries are skipped here.
    if (cell.empty() || cell.size() > 15)
      continue;
    // The bytes after the TAB are filled with digits, so a reader that ignored the given length
    // would produce a wrong value.
    std::string line = cell + "\t";
    while (line.size() < 16)
      line.push_back(kTrailing[static_cast<std::size_t>(digit(rng))]);
    // The filled line has at least 16 bytes, so the load stays inside it; the unaligned form is
    // needed as a string's data may start anywhere.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line.data()));
    double value = 0.0;
    // Plain means digits, points and minus signs only, no minus after the first byte, at most one
    // point and at least one digit. "-5." qualifies; "-.", "1-" and "1.2.3" do not.
    const bool plain = cell.find_first_not_of("0123456789.-") == std::string::npos &&
                       cell.find('-', 1) == std::string::npos &&
                       cell.find('.') == cell.rfind('.') &&
                       cell.find_first_of("0123456789") != std::string::npos;
    // Both branches check plain, so acceptance must match it exactly: junk may not convert and a
    // plain cell may not be declined.
    if (convertDecimalLanes(bytes, static_cast<int>(cell.size()), value)) {
      ++converted;
      ASSERT_EQ(bitsOf(value), bitsOf(scanfValue(cell))) << cell;
      ASSERT_TRUE(plain) << cell;
    } else {
      ASSERT_FALSE(plain) << cell;
    }
  }
  EXPECT_GT(converted, 100000);
}

// Short random strings over the characters that matter to a number: signs, points, exponents,
// hex prefixes, the letters of inf, infinity and nan, parentheses and blanks.
TEST(CellConversion, MatchesScanfOnRandomJunk) {
  // Characters that appear more than once, such as the point and the signs, are drawn more often.
  static const char kAlphabet[] = "0123456789..eEpP+-+-xXiInNfFaAtTyY() \v1.5";
  std::mt19937_64 rng(3);
  // sizeof counts the closing zero byte, so the last usable index is sizeof - 2.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::uniform_int_distribution<int> length(0, 10);
  // Random letters would seldom spell the start of a special form, so many cells are given one,
  // such as "infi" or "0x", and the random part then completes or spoils it.
  const char *prefixes[] = {"", "-", "+", " ", "0x", "-0x", "inf", "infi", "nan", "-nan", "1e"};
  std::uniform_int_distribution<std::size_t> prefix(0, std::size(prefixes) - 1);
  std::vector<std::string> cells;
  for (int i = 0; i < 200000; ++i) {
    std::string cell = prefixes[prefix(rng)];
    for (int n = length(rng); n > 0; --n)
      cell.push_back(kAlphabet[pick(rng)]);
    cells.push_back(cell);
  }
  expectSameAsScanf(cells);
}

} // namespace
