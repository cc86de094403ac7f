#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/status.h"
#include "kernels/dot_family.h"
#include "kernels/radial.h"
#include "support/bits.h"
#include "model/model_fixture.h"

namespace {

// Returns fixed values and counts its calls.
class FixedKernel : public Kernel {
public:
  FixedKernel(SVM *svm, extended fixed) : Kernel(svm), value(fixed) {}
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
  const double *xs[1] = {x};
  const SparseEntry sx[1] = {{-1, 0}};
  const SparseEntry *sxs[1] = {sx};
  double out[1];
  for (const FatalError &e :
       {fatalOf([&] { m.decision(x); }), fatalOf([&] { m.decisionSparse(sx); }),
        fatalOf([&] { m.decisions(xs, 1, out); }), fatalOf([&] { m.decisionsSparse(sxs, 1, out); }),
        fatalOf([&] { m.decisions(xs, 0, out); })}) {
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
  const SparseEntry *sxs[1] = {sx};
  double out[1];
  EXPECT_EQ(fatalOf([&] { dense.svm.decisionSparse(sx); }).status(), ERR_INTERNAL);
  EXPECT_EQ(fatalOf([&] { dense.svm.decisionsSparse(sxs, 1, out); }).status(), ERR_INTERNAL);

  ModelFixture sparse;
  sparse.sparse({{{0, 1.0}, {-1, 0}}}, 1, {0}, {1}, 0);
  sparse.use<DotKernel>();
  const double x[1] = {1};
  const double *xs[1] = {x};
  EXPECT_EQ(fatalOf([&] { sparse.svm.decision(x); }).status(), ERR_INTERNAL);
  EXPECT_EQ(fatalOf([&] { sparse.svm.decisions(xs, 1, out); }).status(), ERR_INTERNAL);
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

// The plain loops the batched decisions must match: one evaluation per support vector in svIndex
// order, each term formed in extended precision, the running sum rounded after each addition.
double plainDecision(const StandardSVM &svm, const double *x) {
  double sum = 0;
  for (int i = 0; i < svm.n_sv; ++i)
    sum = static_cast<double>(sum + svm.kernel->evalDense(x, svm.svIndex[i] % svm.nOriginal) *
                                        svm.svCoef[i]);
  return sum + svm.b;
}

double plainDecisionSparse(const StandardSVM &svm, const SparseEntry *sx) {
  double sum = 0;
  for (int i = 0; i < svm.n_sv; ++i)
    sum = static_cast<double>(sum + svm.kernel->evalSparse(sx, svm.svIndex[i] % svm.nOriginal) *
                                        svm.svCoef[i]);
  return sum + svm.b;
}

// Components over thirteen binades and both signs, a fifth of them zero (absent from the sparse
// lists), so that any change in the order of the additions shows in the sums.
double spreadValue(std::mt19937_64 &gen) {
  const std::uint64_t bits = gen();
  if (bits % 5 == 0)
    return 0;
  const double mantissa = 1 + static_cast<double>(bits >> 12) * 0x1.0p-52;
  const int exponent = static_cast<int>((bits >> 4) % 13) - 6;
  return std::ldexp((bits >> 8) % 2 ? mantissa : -mantissa, exponent);
}

// n rows of dim spread components; rows 1, 2 and 3 carry NaN, +inf, and +inf with -inf.
std::vector<std::vector<double>> generatedRows(int n, int dim, std::mt19937_64 &gen) {
  std::vector<std::vector<double>> rows(n, std::vector<double>(dim));
  for (auto &row : rows)
    for (double &v : row)
      v = spreadValue(gen);
  const double inf = std::numeric_limits<double>::infinity();
  if (dim > 0) {
    if (n > 1)
      rows[1][dim / 2] = std::numeric_limits<double>::quiet_NaN();
    if (n > 2)
      rows[2][dim - 1] = inf;
    if (n > 3) {
      rows[3][0] = inf;
      rows[3][dim - 1] = -inf;
    }
  }
  return rows;
}

std::vector<SparseEntry> sparseOf(const std::vector<double> &row) {
  std::vector<SparseEntry> list;
  for (std::size_t k = 0; k < row.size(); ++k)
    if (row[k] != 0)
      list.push_back({static_cast<int>(k), row[k]});
  list.push_back({-1, 0});
  return list;
}

struct DecisionKernel {
  const char *name;
  std::function<void(ModelFixture &)> use;
};

const DecisionKernel kDecisionKernels[] = {
    {"dot", [](ModelFixture &f) { f.use<DotKernel>(); }},
    {"polynomial", [](ModelFixture &f) { f.use<PolynomialKernel>().setParameters(3, 1e-3, 0.5); }},
    {"sigmoid", [](ModelFixture &f) { f.use<SigmoidKernel>().setParameters(1e-4, 0.1); }},
    {"gaussian", [](ModelFixture &f) { f.use<GaussianKernel>().setParameters(200); }},
    {"user", [](ModelFixture &f) { f.use<UserKernel>().setParameters("150"); }},
};

// Model and sample sizes around the batches' groups and blocks: no support vector, dimension 0
// and 1, more support vectors than one group of a single decision (256) or one block of the
// batched decisions (1024), sample counts across the kernels' blocks of 32 and 128 samples and the
// decisions' block (256 samples against 1024 support vectors), and dimensions across chunks of 512
// components.
struct DecisionShape {
  int nExamples, nSv, dim, nSamples;
};
const DecisionShape kDecisionShapes[] = {{1, 0, 5, 3},     {2, 3, 0, 2},     {3, 5, 1, 17},
                                         {7, 257, 13, 33}, {9, 11, 600, 18}, {40, 1030, 3, 300},
                                         {12, 20, 70, 130}};

// Every fast path gives the plain loop's bits, for every kernel, dense and sparse: decision and
// decisionSparse one sample at a time, decisions and decisionsSparse for all samples at once.
// svIndex holds regression-style variable indices up to 2·nOriginal − 1, in any order.
TEST(DecisionBatches, MatchThePlainLoopBitForBit) {
  for (const DecisionShape &shape : kDecisionShapes) {
    std::mt19937_64 gen(shape.nSv * 1000 + shape.dim);
    const auto rows = generatedRows(shape.nExamples, shape.dim, gen);
    std::vector<int> index(shape.nSv);
    std::vector<double> coefs(shape.nSv);
    for (int i = 0; i < shape.nSv; ++i) {
      index[i] = static_cast<int>(gen() % (2 * shape.nExamples));
      coefs[i] = spreadValue(gen);
    }
    const double bias = spreadValue(gen);
    const auto samples = generatedRows(shape.nSamples, shape.dim, gen);
    std::vector<const double *> xs;
    std::vector<std::vector<SparseEntry>> sparseSamples;
    std::vector<const SparseEntry *> sxs;
    for (const auto &sample : samples) {
      xs.push_back(sample.data());
      sparseSamples.push_back(sparseOf(sample));
    }
    for (const auto &list : sparseSamples)
      sxs.push_back(list.data());
    std::vector<std::vector<SparseEntry>> lists;
    for (const auto &row : rows)
      lists.push_back(sparseOf(row));

    for (const DecisionKernel &kc : kDecisionKernels) {
      SCOPED_TRACE(std::string(kc.name) + ", " + std::to_string(shape.nSv) + " SVs, dim " +
                   std::to_string(shape.dim));
      ModelFixture dense;
      dense.dense(rows, index, coefs, bias);
      kc.use(dense);
      ModelFixture sparse;
      sparse.sparse(lists, shape.dim, index, coefs, bias);
      kc.use(sparse);

      std::vector<double> out(shape.nSamples + 1, -42.0), outSparse(shape.nSamples + 1, -42.0);
      dense.svm.decisions(xs.data(), shape.nSamples, out.data());
      sparse.svm.decisionsSparse(sxs.data(), shape.nSamples, outSparse.data());
      for (int s = 0; s < shape.nSamples; ++s) {
        const double expected = plainDecision(dense.svm, xs[s]);
        EXPECT_TRUE(sameBits(dense.svm.decision(xs[s]), expected)) << "decision, sample " << s;
        EXPECT_TRUE(sameBits(out[s], expected)) << "decisions, sample " << s;
        const double expectedSparse = plainDecisionSparse(sparse.svm, sxs[s]);
        EXPECT_TRUE(sameBits(sparse.svm.decisionSparse(sxs[s]), expectedSparse))
            << "decisionSparse, sample " << s;
        EXPECT_TRUE(sameBits(outSparse[s], expectedSparse)) << "decisionsSparse, sample " << s;
      }
      EXPECT_EQ(out[shape.nSamples], -42.0) << "wrote past the end";
      EXPECT_EQ(outSparse[shape.nSamples], -42.0) << "wrote past the end";
    }
  }
}

} // namespace
