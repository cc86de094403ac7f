/*
 * Checks the two kernels that depend on the distance between vectors, from the width parameter
 * through to the returned value. Setting a width stores a gamma, 1/w² for the Gaussian kernel and
 * 1/(2w²) for the user kernel, and the getters give back a width without its sign. init() builds a
 * table of squared norms from the examples the machine holds at that moment, so the tests call it
 * after storing examples and before evalPair. Values are checked against worked exponents, for
 * exactness on identical samples and for rounding to double.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kernels/example_machine.h"
#include "kernels/radial.h"
#include "support/bits.h"

namespace {

TEST(GaussianParameters, DefaultWidthIsTen) {
  ExampleMachine m;
  GaussianKernel k(&m);
  EXPECT_EQ(k.gamma, 0.01);
  double sigma;
  k.getParameters(sigma);
  EXPECT_EQ(sigma, 10.0);
  // Construction sets the parameter only; the norm table waits until there are examples to read.
  EXPECT_FALSE(k.normsReady);
}

TEST(GaussianParameters, WidthTravelsThroughGamma) {
  ExampleMachine m;
  GaussianKernel k(&m);
  // Squaring drops the sign: 1/(2*2) and 1/(-2*-2) are both 0.25, and the root of 1/0.25 is 2.
  for (double width : {2.0, -2.0}) {
    k.setParameters(width);
    EXPECT_EQ(k.gamma, 0.25);
    double sigma;
    k.getParameters(sigma);
    EXPECT_EQ(sigma, 2.0); // never negative
  }
  // 1/infinity is exactly 0, which makes the exponent 0 for any finite distance.
  k.setParameters(std::numeric_limits<double>::infinity());
  EXPECT_EQ(k.gamma, 0.0);
}

TEST(GaussianParameters, GammaIsTheRoundedExtendedQuotient) {
  ExampleMachine m;
  GaussianKernel k(&m);
  const double width = 0.3;
  k.setParameters(width);
  const extended sigma = width;
  // 0.3 has no exact binary form, so squaring in double would round once before the division and
  // could change the last bit. Here the only rounding to double comes at the end.
  EXPECT_EQ(k.gamma, static_cast<double>(1 / (sigma * sigma)));
}

// Zero can mark a skipped check because none of the listed widths leads to a gamma of 0.
struct WidthCase {
  const char *name;
  const char *text;
  double gamma;         // expected gamma, or 0 to skip that check
  const char *readBack; // the getter's "%g" text
};
void PrintTo(const WidthCase &c, std::ostream *os) { *os << c.name; }

class UserWidth : public testing::TestWithParam<WidthCase> {};

TEST_P(UserWidth, ReadsWithStrtodAndWritesSixDigits) {
  const WidthCase &c = GetParam();
  ExampleMachine m;
  UserKernel k(&m);
  k.setParameters(c.text);
  if (c.gamma != 0) {
    EXPECT_EQ(k.gamma, c.gamma);
  }
  // The old content must be replaced; a getter that appended would return "previous10" for the
  // first case.
  std::string text = "previous";
  k.getParameters(text);
  EXPECT_EQ(text, c.readBack);
}

// Width 10 gives 1/(2*100) = 0.005 and " 2.5xyz" gives 1/(2*6.25) = 0.08. Text without a number
// reads as 0, so gamma becomes infinite and the width reads back as "0".
INSTANTIATE_TEST_SUITE_P(
    Texts, UserWidth,
    testing::Values(WidthCase{"Ten", "10", 0.005, "10"},
                    WidthCase{"NegativeGivesTheSameGamma", "-10", 0.005, "10"},
                    WidthCase{"SixSignificantDigits", "0.123456789", 0, "0.123457"},
                    WidthCase{"LargeInExponentForm", "1.5e9", 0, "1.5e+09"},
                    WidthCase{"SmallInExponentForm", "0.00001", 0, "1e-05"},
                    WidthCase{"BlankAndTrailingTextIgnored", " 2.5xyz", 0.08, "2.5"},
                    WidthCase{"NoNumberIsZero", "abc", std::numeric_limits<double>::infinity(),
                              "0"}),
    [](const testing::TestParamInfo<WidthCase> &item) { return std::string(item.param.name); });

TEST(UserParameters, DefaultIsTheTextTen) {
  ExampleMachine m;
  UserKernel k(&m);
  EXPECT_EQ(k.gamma, 0.005);
  std::string text;
  k.getParameters(text);
  EXPECT_EQ(text, "10");
  EXPECT_FALSE(k.normsReady);
}

// (1, 2, 3) and (4, 5, 6) are 27 apart, squared.
TEST(RadialValues, WorkedNumbers) {
  ExampleMachine m;
  m.store({{1, 2, 3}, {4, 5, 6}});
  GaussianKernel gaussian(&m);
  gaussian.init();
  // The default width 10 gives gamma 0.01, so the exponent is -0.01 * 27 = -0.27.
  EXPECT_DOUBLE_EQ(static_cast<double>(gaussian.evalDense(m.denseRows[0].data(), 1)),
                   std::exp(-0.27));
  EXPECT_DOUBLE_EQ(static_cast<double>(gaussian.evalPair(0, 1)), std::exp(-0.27));
  // The written-out decimal does not go through std::exp, so it checks the result independently.
  EXPECT_NEAR(static_cast<double>(gaussian.evalPair(0, 1)), 0.7633794943, 1e-10);

  UserKernel user(&m);
  user.init();
  // Gamma is 1/(2*100) = 0.005 here, half the Gaussian's, so the exponent is -0.005 * 27 = -0.135.
  EXPECT_DOUBLE_EQ(static_cast<double>(user.evalDense(m.denseRows[0].data(), 1)), std::exp(-0.135));
  EXPECT_DOUBLE_EQ(static_cast<double>(user.evalPair(0, 1)), std::exp(-0.135));
  EXPECT_NEAR(static_cast<double>(user.evalPair(0, 1)), 0.8737159117, 1e-10);
}

TEST(RadialValues, GaussianOfAnIdenticalSampleIsExactlyOne) {
  ExampleMachine m;
  m.store({{0.1, 1e6, -3.7}, {2, 2, 2}});
  GaussianKernel k(&m);
  k.init();
  // A separate array, so the exact 1 has to come from equal components and not from a shared
  // address.
  const std::vector<double> copy = m.denseRows[0];
  EXPECT_EQ(k.evalDense(copy.data(), 0), 1.0L);
  EXPECT_EQ(k.evalSparse(ExampleMachine::toSparse(copy).data(), 0), 1.0L);
  // The squared norm of (2, 2, 2) is 12, and 12 + 12 - 2*12 is exactly 0.
  EXPECT_EQ(k.evalPair(1, 1), 1.0L); // exact norms, exact expansion
  // The expansion through the rounded norm of a long vector misses 1; the direct sum does not.
  EXPECT_NE(k.evalPair(0, 0), 1.0L);
  // The squared norm is near 1e12, where doubles are 2^-13 apart. Two norms, each off by at most
  // 2^-14, shift the distance by about 1.2e-4, and gamma 0.01 shrinks that to about 1.2e-6.
  EXPECT_NEAR(static_cast<double>(k.evalPair(0, 0)), 1.0, 1e-5);
}

TEST(RadialValues, GaussianSparseWithoutCommonIndexUsesBothNorms) {
  ExampleMachine m;
  m.storeSparse({{{0, 1.0}, {5, 2.0}, {-1, 0}}});
  m.sparse_mode = true;
  GaussianKernel k(&m);
  k.setParameters(4);
  // The squared norms are 9 + 1 = 10 for this list and 1 + 4 = 5 for the stored one, and the dot
  // product is 0, so the distance is 15. No init() has run, so evalSparse must manage without that
  // call.
  const std::vector<SparseEntry> sx = {{1, 3.0}, {9, -1.0}, {-1, 0}};
  EXPECT_DOUBLE_EQ(static_cast<double>(k.evalSparse(sx.data(), 0)),
                   std::exp(-(1.0 / 16) * (10 + 5)));
  const std::vector<SparseEntry> empty = {{-1, 0}};
  EXPECT_DOUBLE_EQ(static_cast<double>(k.evalSparse(empty.data(), 0)), std::exp(-5.0 / 16));
}

TEST(RadialValues, ValuesAreRoundedToDouble) {
  ExampleMachine m;
  m.store({{0.3, 0.7}, {1.1, -0.2}});
  GaussianKernel gaussian(&m);
  UserKernel user(&m);
  gaussian.init();
  user.init();
  for (extended v : {gaussian.evalPair(0, 1), gaussian.evalDense(m.denseRows[0].data(), 1),
                     user.evalPair(0, 1), user.evalDense(m.denseRows[0].data(), 1)})
    EXPECT_EQ(v, static_cast<extended>(static_cast<double>(v)));
}

// The user kernel expands ‖a‖² + ‖b‖² - 2a·b with the same sums everywhere, so a sample that copies
// a stored example gives evalPair's bits.
TEST(RadialValues, UserSampleCopyMatchesEvalPairExactly) {
  ExampleMachine m;
  m.store({{0.31, -2.5, 0, 7.125}, {1e-3, 4, 0.5, 0}, {0, 0, 3, -1}});
  UserKernel k(&m);
  k.setParameters("1.7");
  for (bool sparse : {false, true}) {
    m.sparse_mode = sparse;
    k.init();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const std::vector<double> copy = m.denseRows[i];
        const std::vector<SparseEntry> sparseCopy = m.sparseLists[i];
        // Both sample forms are tried in both modes, so a sample need not be in the form the
        // machine's mode selects.
        EXPECT_TRUE(sameBits(k.evalDense(copy.data(), j), k.evalPair(i, j)));
        EXPECT_TRUE(sameBits(k.evalSparse(sparseCopy.data(), j), k.evalPair(i, j)));
      }
  }
}

TEST(RadialInit, RebuildsTheTableForTheCurrentExamples) {
  ExampleMachine m;
  m.store({{1, 2}, {3, 4}, {5, 6}});
  GaussianKernel gaussian(&m);
  UserKernel user(&m);
  gaussian.init();
  user.init();
  EXPECT_TRUE(gaussian.normsReady);
  // 1 + 4 = 5, 9 + 16 = 25 and 25 + 36 = 61.
  EXPECT_EQ(gaussian.norms, (std::vector<double>{5, 25, 61}));
  EXPECT_EQ(user.norms, (std::vector<double>{5, 25, 61}));
  m.store({{2, 0}});
  // normsReady is already true, yet init() must replace the table; entries left from the three old
  // rows would show in the comparison.
  gaussian.init();
  user.init();
  EXPECT_EQ(gaussian.norms, (std::vector<double>{4}));
  EXPECT_EQ(user.norms, (std::vector<double>{4}));
}

TEST(RadialInit, NormsAreRoundedDotProducts) {
  ExampleMachine m;
  // The first square is 1 + 2^-29 + 2^-60, which extended precision holds but a double cannot. The
  // table entry has to be the extended sum rounded once.
  m.store({{1 + std::ldexp(1.0, -30), 1e-20}});
  UserKernel k(&m);
  k.init();
  EXPECT_EQ(k.norms[0], static_cast<double>(k.dotPair(0, 0)));
}

} // namespace
