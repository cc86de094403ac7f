/*
 * Pins down the numbers the kernels return, first for the dot products on dense rows and on index
 * lists ended by -1, then for every kernel kind built on them. Each test fills an ExampleMachine,
 * makes a kernel on its address and compares the results with hand-worked numbers or, bit for bit,
 * with a second route to the same value. The kernel looks at the machine's dimension and
 * sparse_mode when it is called, so tests change them after construction. Tests that cover every
 * kernel call init() after storing the rows and again after each mode switch, before evaluating.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "kernels/dot_family.h"
#include "kernels/example_machine.h"
#include "kernels/radial.h"
#include "support/bits.h"
#include "support/kernel_cases.h"

namespace {

// 1*4 + 2*(-5) + 3*6 = 4 - 10 + 18 = 12, once between two stored rows and once between a caller's
// array and stored row 1.
TEST(DenseDot, WorkedExample) {
  ExampleMachine m;
  m.store({{1, 2, 3}, {4, -5, 6}});
  DotKernel k(&m);
  EXPECT_EQ(k.dotPair(0, 1), 12.0L);
  EXPECT_EQ(k.dotDense(m.denseRows[0].data(), 1), 12.0L);
}

TEST(DenseDot, ZeroDimensionIsZeroWhateverTheArraysHold) {
  ExampleMachine m;
  m.store({{1, 2, 3}, {4, -5, 6}});
  // The rows keep their three numbers and only the bound changes, so a loop that took its length
  // from the row would still give 12.
  m.dim = 0;
  DotKernel k(&m);
  EXPECT_EQ(k.dotPair(0, 1), 0.0L);
  m.dim = -4;
  EXPECT_EQ(k.dotDense(m.denseRows[0].data(), 1), 0.0L);
}

TEST(DenseDot, ProductsAndSumStayInExtendedPrecision) {
  const double a = 1 + std::ldexp(1.0, -30), b = 1 - std::ldexp(1.0, -30);
  ExampleMachine m;
  m.store({{a}, {b}});
  DotKernel k(&m);
  // (1 + 2^-30)(1 - 2^-30) = 1 - 2^-60 needs 60 bits: exact in extended, 1.0 in double.
  EXPECT_EQ(k.dotPair(0, 1), 1 - std::ldexp(1.0L, -60));
  // store() filled the sparse lists as well, so the option alone sends the same pair through the
  // list merge, which must accumulate just as precisely.
  m.setOption("sparse_mode", "1");
  EXPECT_EQ(k.dotPair(0, 1), 1 - std::ldexp(1.0L, -60));
}

TEST(DenseDot, SumsStrictlyLeftToRight) {
  ExampleMachine m;
  // 1e20 is above 2^66, where a 64-bit significand moves in steps of 8, so adding it to 1 loses
  // the 1 even in extended precision.
  m.store({{1, 1e20, -1e20}, {1, 1, 1}});
  DotKernel k(&m);
  // 1 + 1e20 is absorbed before -1e20 cancels; any other order keeps the 1.
  EXPECT_EQ(k.dotPair(0, 1), 0.0L);
  m.setOption("sparse_mode", "1");
  EXPECT_EQ(k.dotPair(0, 1), 0.0L);
}

struct MergeCase {
  const char *name;
  // Each list carries its own end entry, because the merge is given no lengths.
  std::vector<SparseEntry> a, b;
  long double expected;
};
// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const MergeCase &c, std::ostream *os) { *os << c.name; }

class SparseMerge : public testing::TestWithParam<MergeCase> {};

TEST_P(SparseMerge, FollowsTheMergeRules) {
  const MergeCase &c = GetParam();
  ExampleMachine m;
  m.storeSparse({c.a, c.b});
  m.sparse_mode = true;
  DotKernel k(&m);
  EXPECT_EQ(k.dotPair(0, 1), c.expected);
  // Swapping the lists changes which side runs ahead or ends first, so the merge cannot favour its
  // first argument.
  EXPECT_EQ(k.dotPair(1, 0), c.expected);
  EXPECT_EQ(k.dotSparse(c.a.data(), 1), c.expected);
}

// The value 99 exposes a merge that multiplies the end entries: two lists ending together would
// gain 99*99 = 9801.
const SparseEntry kEnd{-1, 99};

// In the worked case indexes 4 and 9 are shared, giving 3*5 + 1*2 = 17, while 1 and 5 have no
// partner and add nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SparseMerge,
    testing::Values(
        MergeCase{"Worked",
                  {{1, 2.0}, {4, 3.0}, {9, 1.0}, kEnd},
                  {{4, 5.0}, {5, 1.0}, {9, 2.0}, kEnd},
                  17},
        MergeCase{"EmptyAgainstList", {kEnd}, {{0, 5.0}, {3, 1.0}, kEnd}, 0},
        MergeCase{"EmptyAgainstEmpty", {kEnd}, {kEnd}, 0},
        MergeCase{"NoCommonIndex", {{0, 1.0}, {2, 1.0}, kEnd}, {{1, 4.0}, {3, 4.0}, kEnd}, 0},
        // -2 is an ordinary index that sorts before 0 (signed comparison).
        MergeCase{"MinusTwoIsAnOrdinaryIndex",
                  {{-2, 3.0}, {0, 1.0}, kEnd},
                  {{-2, 2.0}, {0, 5.0}, kEnd},
                  11},
        MergeCase{
            "MinusTwoWithoutPartner", {{-2, 3.0}, {7, 1.0}, kEnd}, {{0, 2.0}, {7, 5.0}, kEnd}, 5},
        // Only the first -1 ends a list; what follows it is never read.
        MergeCase{
            "NothingAfterTheTerminator", {{1, 2.0}, kEnd, {5, 7.0}, kEnd}, {{5, 3.0}, kEnd}, 0}),
    [](const testing::TestParamInfo<MergeCase> &item) { return std::string(item.param.name); });

TEST(DotPair, ReadsTheStorageThatSparseModeSelects) {
  ExampleMachine m;
  // The dense rows give 1*3 + 2*4 = 11 and the lists 10*10 = 100, so the result tells which
  // storage was read. store() writes both forms, so storeSparse() has to come second.
  m.store({{1, 2}, {3, 4}});
  m.storeSparse({{{0, 10.0}, kEnd}, {{0, 10.0}, kEnd}}); // different content in the sparse form
  DotKernel k(&m);
  EXPECT_EQ(k.dotPair(0, 1), 11.0L);
  m.sparse_mode = true;
  EXPECT_EQ(k.dotPair(0, 1), 100.0L);
  // dotDense and dotSparse read their own storage whatever the mode.
  EXPECT_EQ(k.dotDense(m.denseRows[0].data(), 1), 11.0L);
  m.sparse_mode = false;
  EXPECT_EQ(k.dotSparse(m.sparseLists[0].data(), 1), 100.0L);
}

TEST(KernelConstruction, AttachesTheNewestKernel) {
  ExampleMachine m;
  m.store({{1, 2}, {3, 4}});
  DotKernel first(&m);
  EXPECT_EQ(m.kernel, &first);
  // Construction alone redirects the machine's pointer. The kernels are locals here, so the
  // machine must not delete the one it points to.
  PolynomialKernel second(&m);
  EXPECT_EQ(m.kernel, &second);
  EXPECT_EQ(first.machine, &m);
  EXPECT_EQ(first.evalPair(0, 1), 11.0L); // still usable directly
}

// Registry rows are looked up by these same numbers, so a kernel's code and its row have to change
// together.
TEST(KernelConstruction, SetsTheTypeCodes) {
  ExampleMachine m;
  EXPECT_EQ(DotKernel(&m).kernelType, 0);
  EXPECT_EQ(PolynomialKernel(&m).kernelType, 1);
  EXPECT_EQ(GaussianKernel(&m).kernelType, 2);
  EXPECT_EQ(SigmoidKernel(&m).kernelType, 3);
  EXPECT_EQ(UserKernel(&m).kernelType, 4);
}

TEST(OwnedKernel, DestroysThroughTheBase) {
  ExampleMachine m;
  // The kernel is made before any example is stored, so its table can only come from the later
  // init().
  Owned<Kernel> owned = own<Kernel>(new GaussianKernel(&m));
  m.store({{1}, {2}});
  owned->init(); // a norm table for the deleter to release (checked by the leak sanitizer)
  owned.reset();
}

// Random rows with zeros, so that the sparse lists differ from the dense rows in length.
std::vector<std::vector<double>> randomRows(unsigned seed, int n, int dim) {
  // A fixed seed repeats the same rows on every run, so a failing pair can be reproduced.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> value(-3, 3);
  std::bernoulli_distribution zero(0.3);
  std::vector<std::vector<double>> rows(n, std::vector<double>(dim));
  for (auto &row : rows)
    for (double &v : row)
      v = zero(gen) ? 0.0 : value(gen);
  return rows;
}

class EveryKernel : public testing::TestWithParam<KernelCase> {};

TEST_P(EveryKernel, EvalPairIsSymmetricInBothModes) {
  ExampleMachine m;
  m.store(randomRows(7, 6, 9));
  auto k = GetParam().make(&m);
  for (bool sparse : {false, true}) {
    m.sparse_mode = sparse;
    // Called inside the loop so that a norm table is rebuilt under the mode just selected.
    k->init();
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j)
        EXPECT_TRUE(sameBits(k->evalPair(i, j), k->evalPair(j, i))) << i << "," << j;
  }
}

// The sparse form of a vector holds the same components as its dense form, and every sum runs in
// increasing component order, so both forms give the same bits.
TEST_P(EveryKernel, SparseAndDenseFormsGiveTheSameBits) {
  ExampleMachine m;
  const auto rows = randomRows(11, 5, 8);
  m.store(rows);
  auto k = GetParam().make(&m);
  k->init();
  std::vector<extended> densePairs;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      // Filled row by row while the machine is in dense mode, so pair (2, 3) lands at 2*5 + 3 =
      // 13, where the sparse pass below looks it up.
      densePairs.push_back(k->evalPair(i, j));
      EXPECT_TRUE(
          sameBits(k->evalDense(rows[i].data(), j), k->evalSparse(m.sparseLists[i].data(), j)))
          << i << "," << j;
    }
  m.sparse_mode = true;
  k->init();
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      EXPECT_TRUE(sameBits(k->evalPair(i, j), densePairs[i * 5 + j])) << i << "," << j;
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernel,
                         testing::Values(KernelCase{"Dot", "dot", {}},
                                         KernelCase{"Polynomial", "polynomial", {3, 0.7, -0.2}},
                                         KernelCase{"Gaussian", "gaussian", {3.5}},
                                         KernelCase{"Sigmoid", "sigmoid", {0.1, 0.3}},
                                         KernelCase{"User", "user", {}}),
                         [](const testing::TestParamInfo<KernelCase> &item) {
                           // The label becomes part of the test name, so it must be unique in the
                           // list and hold only letters, digits and underscores.
                           return std::string(item.param.label);
                         });

} // namespace
