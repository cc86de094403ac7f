#include <gtest/gtest.h>

#include <cmath>

#include "common/status.h"
#include "kernels/dot_family.h"
#include "svm/model_fixture.h"

namespace {

// Returns fixed values and counts its calls.
class FixedKernel : public Kernel {
public:
  FixedKernel(SVM *machine, extended value) : Kernel(machine), value(value) {}
  extended evalPair(int, int) const override { return value; }
  extended evalDense(const double *, int) const override { return ++calls, value; }
  extended evalSparse(const SparseEntry *, int) const override { return ++calls, value; }
  extended value;
  mutable int calls = 0;
};

TEST(Decision, WeightsTheKernelValueAndAddsTheBias) {
  ModelFixture f;
  f.dense({{0.0}}, {0}, {2}, -1);
  FixedKernel k(&f.svm, 3);
  const double x[1] = {0};
  EXPECT_EQ(f.svm.decision(x), 5);
  EXPECT_EQ(k.calls, 1);
}

TEST(Decision, NoSupportVectorsGiveTheBiasWithoutKernelCalls) {
  ModelFixture f;
  f.dense({}, {}, {}, 0.25);
  FixedKernel k(&f.svm, 3);
  const double x[1] = {7};
  const SparseEntry sx[1] = {{-1, 0}};
  EXPECT_EQ(f.svm.decision(x), 0.25);
  f.svm.sparse_mode = true;
  EXPECT_EQ(f.svm.decisionSparse(sx), 0.25);
  EXPECT_EQ(k.calls, 0);
}

TEST(Decision, WithoutModelEndsTheRunSilently) {
  StandardSVM m;
  const double x[1] = {1};
  const SparseEntry sx[1] = {{-1, 0}};
  for (const FatalError &e :
       {fatalOf([&] { m.decision(x); }), fatalOf([&] { m.decisionSparse(sx); })}) {
    EXPECT_EQ(e.status(), ERR_INTERNAL);
    EXPECT_EQ(e.text(), "");
  }
}

// The machine's other storage form is absent, so a call of the wrong form is refused like a call
// without a model instead of reading a null table.
TEST(Decision, RefusesTheFormWhoseExamplesAreAbsent) {
  ModelFixture dense;
  dense.dense({{1.0}}, {0}, {1}, 0);
  dense.use<DotKernel>();
  const SparseEntry sx[2] = {{0, 1}, {-1, 0}};
  EXPECT_EQ(fatalOf([&] { dense.svm.decisionSparse(sx); }).status(), ERR_INTERNAL);

  ModelFixture sparse;
  sparse.sparse({{{0, 1.0}, {-1, 0}}}, 1, {0}, {1}, 0);
  sparse.use<DotKernel>();
  const double x[1] = {1};
  EXPECT_EQ(fatalOf([&] { sparse.svm.decision(x); }).status(), ERR_INTERNAL);
}

// x = (1, 1 + 2^-30). The first term is 1; the second is -(1 - 2^-60), a dot product that only
// extended precision holds. Adding it in extended before rounding leaves 2^-60; rounding the term
// first, or adding the terms the other way round, gives 0.
TEST(Decision, FormsEachTermInExtendedAndRoundsTheSumAfterEachAddition) {
  const double x[2] = {1, 1 + std::ldexp(1.0, -30)};
  ModelFixture f;
  f.dense({{1, 0}, {0, 1 - std::ldexp(1.0, -30)}}, {0, 1}, {1, -1}, 0);
  f.use<DotKernel>();
  EXPECT_EQ(f.svm.decision(x), std::ldexp(1.0, -60));

  // 1 + 1e16 rounds to 1e16 in double before -1e16 comes; a sum kept in extended would give 1.
  const double one[1] = {1};
  ModelFixture g;
  g.dense({{1}, {1e16}, {-1e16}}, {0, 1, 2}, {1, 1, 1}, 0);
  g.use<DotKernel>();
  EXPECT_EQ(g.svm.decision(one), 0);
}

TEST(Decision, SparseFormSumsTheSameWay) {
  const SparseEntry sx[3] = {{0, 1}, {1, 1 + std::ldexp(1.0, -30)}, {-1, 0}};
  ModelFixture f;
  f.sparse({{{0, 1}, {-1, 0}}, {{1, 1 - std::ldexp(1.0, -30)}, {-1, 0}}}, 2, {0, 1}, {1, -1}, 0.5);
  f.use<DotKernel>();
  EXPECT_EQ(f.svm.decisionSparse(sx), std::ldexp(1.0, -60) + 0.5);
}

// Regression variables nOriginal..2·nOriginal-1 are second copies of the examples.
TEST(Decision, VariableIndexMapsToItsExampleModuloNOriginal) {
  const double x[1] = {1};
  ModelFixture f;
  f.dense({{10}, {20}, {30}, {40}}, {6}, {1}, 0);
  f.svm.regression_mode = true;
  f.use<DotKernel>();
  EXPECT_EQ(f.svm.nOriginal, 4);
  EXPECT_EQ(f.svm.decision(x), 30);

  const SparseEntry sx[2] = {{0, 1}, {-1, 0}};
  ModelFixture s;
  s.sparse({{{0, 10}, {-1, 0}}, {{0, 20}, {-1, 0}}, {{0, 30}, {-1, 0}}, {{0, 40}, {-1, 0}}}, 1,
           {5, 2}, {1, 0.5}, 0);
  s.use<DotKernel>();
  EXPECT_EQ(s.svm.decisionSparse(sx), 20 + 15);
}

TEST(Decision, RegressionFlagDoesNotChangeTheSum) {
  const double x[2] = {0.5, -2};
  ModelFixture f;
  f.dense({{1, 2}, {3, -4}}, {1, 0}, {0.25, -1.5}, 0.125);
  f.use<PolynomialKernel>().setParameters(3, 0.5, 1);
  const double classification = f.svm.decision(x);
  f.svm.regression_mode = true;
  EXPECT_EQ(f.svm.decision(x), classification);
}

} // namespace
