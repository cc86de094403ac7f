/*
 * Checks dot, polynomial and sigmoid kernels against values worked out by hand, mostly on
 * one-component examples where the dot product is just the sample's value. Each test stores
 * examples, builds a kernel on that machine, sets parameters where the defaults will not do, and
 * then evaluates. The comparisons are mostly exact, so they also pin down precision: dot and
 * polynomial values keep their extended bits, while sigmoid values are rounded to double.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernels/dot_family.h"
#include "kernels/example_machine.h"

namespace {

// A machine with the stored example (1) and the sample (p), so that every kernel sees the dot
// product p.
struct OneDimension {
  explicit OneDimension(double p) : sample{p} { m.store({{1.0}}); }
  ExampleMachine m;
  double sample[1];
};

TEST(DotKernel, ValueIsTheDotProductUnrounded) {
  ExampleMachine m;
  m.store({{1, 2, 3}, {4, -5, 6}, {1 + std::ldexp(1.0, -30)}, {1 - std::ldexp(1.0, -30)}});
  DotKernel k(&m);
  EXPECT_EQ(k.evalPair(0, 1), 12.0L);
  EXPECT_EQ(k.evalDense(m.denseRows[1].data(), 0), 12.0L);
  // The machine took its dimension 3 from the first row, but rows 2 and 3 hold one component each,
  // so the dimension must shrink before they are read as dense rows.
  m.dim = 1;
  // (1 + 2^-30)(1 - 2^-30) = 1 - 2^-60 needs 60 significant bits; a sum kept in double would round
  // to 1.
  EXPECT_EQ(k.evalPair(2, 3), 1 - std::ldexp(1.0L, -60));
}

struct PolynomialCase {
  int degree;
  double scale, shift, p;
  long double expected;
};
void PrintTo(const PolynomialCase &c, std::ostream *os) {
  *os << "degree " << c.degree << ", scale " << c.scale << ", shift " << c.shift << ", p " << c.p;
}

class Polynomial : public testing::TestWithParam<PolynomialCase> {};

// Exact equality is fair because t = scale·p + shift and its powers are exact in these cases:
// scale -1, p 2 and shift 0 give t = -2, and degree 3 gives -8.
TEST_P(Polynomial, RaisesTheScaledShiftedProduct) {
  const PolynomialCase &c = GetParam();
  OneDimension d(c.p);
  PolynomialKernel k(&d.m);
  k.setParameters(c.degree, c.scale, c.shift);
  EXPECT_EQ(k.evalDense(d.sample, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedNumbers, Polynomial,
    testing::Values(PolynomialCase{2, 1, 1, 3, 16},    // the defaults: (3 + 1)^2
                    PolynomialCase{5, 1, 0, 2, 32},    //
                    PolynomialCase{1, 2, 0.5, 3, 6.5}, // degree 1: scale·p + shift
                    PolynomialCase{0, 2, 0.5, 3, 6.5}, // degree 0 is t, never 1
                    PolynomialCase{-3, 2, 0.5, 3, 6.5},
                    PolynomialCase{2, 0.5, -1, 2, 0}, // t = 0 for every degree
                    PolynomialCase{9, 0.5, -1, 2, 0}, PolynomialCase{3, -1, 0, 2, -8}));

// A plain test can share the fixture's name because the parameterized ones run under the prefix
// WorkedNumbers/.
TEST(Polynomial, DefaultsAreDegreeTwoScaleOneShiftOne) {
  ExampleMachine m;
  PolynomialKernel k(&m);
  int degree;
  double scale, shift;
  k.getParameters(degree, scale, shift);
  EXPECT_EQ(degree, 2);
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(shift, 1.0);
}

TEST(Polynomial, ValueIsNotRoundedToDouble) {
  ExampleMachine m;
  m.store({{1 + std::ldexp(1.0, -30)}, {1 - std::ldexp(1.0, -30)}});
  PolynomialKernel k(&m);
  // Scale 1 and shift 0 make t the dot product itself, so rounding it to double at any step would
  // give exactly 1.
  k.setParameters(2, 1, 0);
  const long double p = 1 - std::ldexp(1.0L, -60);
  EXPECT_EQ(k.evalPair(0, 1), p * p);
  EXPECT_NE(k.evalPair(0, 1), 1.0L);
}

TEST(Polynomial, OverflowGivesInfinity) {
  OneDimension d(1e300);
  PolynomialKernel k(&d.m);
  // t = 1e600 still fits the extended range; it is the 40th power, 1e24000, that overflows.
  k.setParameters(40, 1e300, 0);
  EXPECT_EQ(k.evalDense(d.sample, 0), std::numeric_limits<long double>::infinity());
}

TEST(ParameterRoundTrip, GettersReturnTheBitsSet) {
  ExampleMachine m;
  PolynomialKernel poly(&m);
  const double odd = std::nextafter(0.1, 1.0);
  poly.setParameters(-7, -0.0, odd);
  int degree;
  double scale, shift;
  poly.getParameters(degree, scale, shift);
  EXPECT_EQ(degree, -7);
  // -0.0 compares equal to 0.0, so only the sign bit shows that the sign was kept.
  EXPECT_TRUE(std::signbit(scale));
  EXPECT_EQ(shift, odd);

  SigmoidKernel sigmoid(&m);
  sigmoid.getParameters(scale, shift);
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(shift, 1.0);
  sigmoid.setParameters(std::numeric_limits<double>::denorm_min(), odd);
  sigmoid.getParameters(scale, shift);
  EXPECT_EQ(scale, std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(shift, odd);
}

struct SigmoidCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char *name;
  double scale, shift, p;
  double expected;
};
void PrintTo(const SigmoidCase &c, std::ostream *os) { *os << c.name; }

class Sigmoid : public testing::TestWithParam<SigmoidCase> {};

TEST_P(Sigmoid, GivesTheRoundedHyperbolicTangent) {
  const SigmoidCase &c = GetParam();
  OneDimension d(c.p);
  SigmoidKernel k(&d.m);
  k.setParameters(c.scale, c.shift);
  const extended v = k.evalDense(d.sample, 0);
  EXPECT_EQ(v, static_cast<extended>(c.expected));
  // Equality cannot tell the zeros apart: scale -1, p 0 and shift -0.0 give t = -0.0, whose
  // tangent must be -0.0 too.
  EXPECT_EQ(std::signbit(v), std::signbit(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    WorkedNumbers, Sigmoid,
    testing::Values(SigmoidCase{"DefaultsAtZero", 1, 1, 0, 0.7615941559557649},
                    SigmoidCase{"NegativeShift", 1, -1, 0, -0.7615941559557649},
                    SigmoidCase{"PositiveZero", 0.5, -1, 2, 0.0},
                    SigmoidCase{"NegativeZeroKeepsItsSign", -1, -0.0, 0, -0.0},
                    SigmoidCase{"SaturatesAtOne", 1, 1000, 0, 1.0},
                    SigmoidCase{"SaturatesAtMinusOne", 1, -1000, 0, -1.0},
                    // t = 1e600 only exists in extended precision; the exponent never overflows.
                    SigmoidCase{"HugeArgumentWithoutOverflow", 1e300, 0, 1e300, 1.0},
                    SigmoidCase{"HugeNegativeArgument", -1e300, 0, 1e300, -1.0}),
    [](const testing::TestParamInfo<SigmoidCase> &item) { return std::string(item.param.name); });

TEST(Sigmoid, NotANumberGivesNotANumber) {
  OneDimension d(std::numeric_limits<double>::quiet_NaN());
  SigmoidKernel k(&d.m);
  EXPECT_TRUE(std::isnan(k.evalDense(d.sample, 0)));
}

TEST(Sigmoid, StaysWithinOneUlpOfTanh) {
  for (double t : {1e-300, 1e-9, 0.001, 0.3, 0.99, 2.5, 7.0, 19.0, 30.0}) {
    for (double sign : {1.0, -1.0}) {
      OneDimension d(sign * t);
      SigmoidKernel k(&d.m);
      k.setParameters(1, 0);
      const double v = static_cast<double>(k.evalDense(d.sample, 0));
      const double ref = std::tanh(sign * t);
      // The limit is the gap to the neighbour nearer zero, the smaller of the two where ref is a
      // power of two: at ref = 1 it is 2^-53, not 2^-52.
      EXPECT_LE(std::fabs(v - ref), std::fabs(std::nextafter(ref, 0.0) - ref)) << sign * t;
    }
  }
}

TEST(Sigmoid, ValueIsRoundedToDouble) {
  ExampleMachine m;
  m.store({{1 + std::ldexp(1.0, -30)}, {1 - std::ldexp(1.0, -30)}});
  SigmoidKernel k(&m);
  const extended v = k.evalPair(0, 1);
  // A value that survives the trip through double unchanged has no extended bits left, though t
  // here, 2 - 2^-60, does.
  EXPECT_EQ(v, static_cast<extended>(static_cast<double>(v)));
}

} // namespace
