#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "common/status.h"
#include "fixtures.h"
#include "kernels/dot_family.h"
#include "solver/support_vectors.h"

using fixtures::decisionAt;
using fixtures::Machine;
using fixtures::Problem;

namespace {


struct OptimumCase {
  const char *name;
  bool regression;
  int n;
  int flipEvery;
  double gamma; // 0: linear kernel
  double C;
  double epsFin;
};

void PrintTo(const OptimumCase &c, std::ostream *os) { *os << c.name; }

class TrainOptimum : public testing::TestWithParam<OptimumCase> {};

// The trained alphas satisfy the optimality conditions of the whole problem with a gradient
// recomputed from scratch, and the extracted model reproduces them: free support vectors sit on
// the margin (classification) or on the edge of the insensitive zone (regression), everything
// else on the right side of it.
TEST_P(TrainOptimum, MeetsTheOptimalityConditions) {
  const OptimumCase &c = GetParam();
  const Problem p = c.regression ? fixtures::regression(c.n, 3, 31)
                                 : fixtures::classification(c.n, 3, 31, c.flipEvery);
  Machine m(p, c.gamma > 0 ? fixtures::gaussianMatrix(p, c.gamma) : fixtures::linearMatrix(p),
            c.regression);
  m.svm.C = c.C;
  m.svm.eps_fin = c.epsFin;
  m.svm.eps_regression = 0.1;
  ASSERT_EQ(m.train(), STATUS_OK);
  const StandardSVM &svm = m.svm;

  EXPECT_LT(fixtures::kktGap(svm, m.kernel), c.epsFin);
  double sum = 0;
  for (int t = 0; t < svm.nVars; ++t) {
    // The box holds up to the rounding of the pair updates.
    ASSERT_GE(svm.alpha[t], -1e-13 * c.C);
    ASSERT_LE(svm.alpha[t], c.C * (1 + 1e-13));
    sum += svm.y[t] * svm.alpha[t];
  }
  EXPECT_NEAR(sum, 0.0, 1e-12 * c.C * svm.nVars);

  const double tol = c.epsFin + 1e-9;
  const int l = p.size();
  int free = 0;
  for (int t = 0; t < svm.nVars; ++t) {
    const int e = t % l;
    const double f = decisionAt(m, e);
    const bool isFree = svm.status[t] == 3;
    const bool atZero = svm.status[t] == 1;
    free += isFree;
    SCOPED_TRACE(t);
    if (!c.regression) {
      const double margin = p.targets[e] * f;
      if (isFree) {
        EXPECT_NEAR(margin, 1.0, tol);
      } else if (atZero) {
        EXPECT_GT(margin, 1.0 - tol);
      } else {
        EXPECT_LT(margin, 1.0 + tol);
      }
    } else {
      // Variable e (coefficient -alpha) pushes f down from above the zone, variable e + l up.
      const double edge = t < l ? p.targets[e] + 0.1 : p.targets[e] - 0.1;
      if (isFree) {
        EXPECT_NEAR(f, edge, tol);
      } else if (atZero) {
        EXPECT_TRUE(t < l ? f < edge + tol : f > edge - tol) << f << " vs " << edge;
      } else {
        EXPECT_TRUE(t < l ? f > edge - tol : f < edge + tol) << f << " vs " << edge;
      }
    }
  }
  EXPECT_GT(free, 0);
}

INSTANTIATE_TEST_SUITE_P(
    SmallProblems, TrainOptimum,
    testing::Values(OptimumCase{"separable_linear", false, 30, 0, 0, 100, 1e-3},
                    OptimumCase{"overlap_linear_small_C", false, 40, 5, 0, 2, 1e-3},
                    OptimumCase{"overlap_gaussian", false, 60, 7, 1.5, 10, 1e-4},
                    OptimumCase{"gaussian_default_eps", false, 50, 6, 0.8, 100, 0.01},
                    OptimumCase{"regression_gaussian", true, 40, 0, 1.0, 10, 1e-4},
                    OptimumCase{"regression_linear_small_C", true, 30, 0, 0, 0.2, 1e-3}),
    [](const auto &item) { return std::string(item.param.name); });

// Three examples with labels +1, +1, -1: the dual lives on alpha3 = alpha1 + alpha2 within the box.
// No point of a fine grid over that set has a lower objective than the solver's answer, and the
// best grid point is close to it.
TEST(TrainOptimum, NoGridPointBeatsTheSolutionOfATinyProblem) {
  for (double C : {100.0, 0.7, 0.2}) {
    SCOPED_TRACE(C);
    Problem p = fixtures::classification(3, 2, 17);
    p.targets = {1, 1, -1};
    p.rows = {{0.2, 0.9}, {0.8, 0.1}, {-0.5, -0.4}};
    for (int e = 0; e < 3; ++e)
      p.pointers[e] = p.rows[e].data();
    Machine m(p, fixtures::gaussianMatrix(p, 0.3));
    m.svm.C = C;
    m.svm.eps_fin = 1e-9;
    ASSERT_EQ(m.train(), STATUS_OK);
    const long double found = fixtures::objective(m.svm, m.kernel, m.svm.alpha);

    long double best = INFINITY;
    const int steps = 600;
    for (int a = 0; a <= steps; ++a)
      for (int b = 0; a + b <= steps; ++b) {
        const std::vector<double> alpha = {C * a / steps, C * b / steps, C * (a + b) / steps};
        best = std::min(best, fixtures::objective(m.svm, m.kernel, alpha));
      }
    EXPECT_LE(found, best + 1e-12);
    EXPECT_GE(found, best - 1e-3 * std::fabs(best));
  }
}

TEST(TrainModel, RegressionSupportVectorsCarryTheSignOfTheirHalf) {
  const Problem p = fixtures::regression(30, 2, 41);
  Machine m(p, fixtures::gaussianMatrix(p, 1.0), true);
  m.svm.eps_regression = 0.2;
  m.svm.C = 5;
  ASSERT_EQ(m.train(), STATUS_OK);
  const StandardSVM &svm = m.svm;
  const int l = p.size();
  EXPECT_EQ(svm.nVars, 2 * l);
  EXPECT_EQ(svm.nOriginal, l);
  ASSERT_EQ(static_cast<int>(svm.svIndex.size()), svm.n_sv);
  ASSERT_EQ(static_cast<int>(svm.svCoef.size()), svm.n_sv);
  int low = 0, high = 0;
  for (int k = 0; k < svm.n_sv; ++k) {
    const int v = svm.svIndex[k];
    if (k > 0) {
      EXPECT_LT(svm.svIndex[k - 1], v);
    }
    EXPECT_GT(svm.alpha[v], svm.eps_bornes);
    if (v < l) {
      ++low;
      EXPECT_EQ(svm.svCoef[k], -svm.alpha[v]);
    } else {
      ++high;
      EXPECT_EQ(svm.svCoef[k], svm.alpha[v]);
    }
  }
  EXPECT_GT(low, 0);
  EXPECT_GT(high, 0);
  int expected = 0;
  for (double a : svm.alpha)
    expected += a > svm.eps_bornes;
  EXPECT_EQ(svm.n_sv, expected);
  // The bias of a regression model is the negated solver bias: the mean of y·grad over the free
  // variables.
  double sum = 0;
  int free = 0;
  for (int t = 0; t < svm.nVars; ++t) {
    if (svm.status[t] == 3) {
      sum += svm.grad[t] * svm.y[t];
      ++free;
    }
  }
  EXPECT_EQ(svm.b, -(-sum / free));
}

// The two thresholds are strict: alpha equal to eps_bornes is no support vector, alpha equal to
// its bound − eps_bornes is one but not at the bound. The bound is each variable's own.
TEST(TrainModel, SupportVectorThresholdsAreStrict) {
  StandardSVM svm;
  svm.C = 1;
  svm.eps_bornes = 0.125;
  const std::vector<double> labels = {1, -1, 1, -1, 1, -1};
  svm.y = labels.data();
  svm.nVars = svm.nExamples = 6;
  svm.alpha = {0.125, 0.125000001, 0.875, 0.8750001, 1, 0};
  svm.upperBound.assign(6, 1);
  extractSupportVectors(svm);
  EXPECT_EQ(svm.n_sv, 4);
  EXPECT_EQ(svm.n_sv_at_bound, 2);
  svm.upperBound[3] = 2; // a weighted class's box: 0.8750001 is inside it
  extractSupportVectors(svm);
  EXPECT_EQ(svm.n_sv_at_bound, 1);
  svm.upperBound[3] = 1;
  EXPECT_EQ(svm.svIndex, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(svm.svCoef, (std::vector<double>{-0.125000001, 0.875, -0.8750001, 1}));

  svm.regression_mode = true;
  svm.nExamples = 3; // variables 3 … 5 are the second copies
  extractSupportVectors(svm);
  EXPECT_EQ(svm.svCoef, (std::vector<double>{-0.125000001, -0.875, 0.8750001, 1}));
}

// The bias averages y·grad over the active variables at neither bound (free, or within eps_bornes
// of both), only over the active list, and fails without touching b when there is none.
TEST(TrainModel, BiasAveragesTheFreeActiveVariables) {
  StandardSVM svm;
  const std::vector<double> labels = {1, -1, 1, -1, 1};
  svm.y = labels.data();
  svm.grad = {0.5, 0.25, 4, 8, 16};
  svm.status = {3, 0, 3, 1, 2};
  svm.active = {0, 1, 3, 4, 2};
  svm.nActive = 4; // variable 2 has been shrunk away
  EXPECT_TRUE(svm.computeBias());
  EXPECT_EQ(svm.b, -(0.5 - 0.25) / 2);
  svm.nActive = 1;
  svm.active = {3};
  svm.b = 7;
  EXPECT_FALSE(svm.computeBias());
  EXPECT_EQ(svm.b, 7);
}

TEST(TrainModel, ClassificationCoefficientsFollowTheLabels) {
  const Problem p = fixtures::classification(60, 3, 43, 4);
  Machine m(p, fixtures::gaussianMatrix(p, 1.0));
  m.svm.C = 0.5;
  ASSERT_EQ(m.train(), STATUS_OK);
  const StandardSVM &svm = m.svm;
  double sum = 0;
  int atC = 0;
  for (int k = 0; k < svm.n_sv; ++k) {
    const int v = svm.svIndex[k];
    EXPECT_EQ(svm.svCoef[k], svm.alpha[v] * p.targets[v]);
    EXPECT_EQ(svm.svCoef[k] > 0, p.targets[v] > 0);
    sum += svm.svCoef[k];
    atC += svm.alpha[v] > svm.C - svm.eps_bornes;
  }
  EXPECT_NEAR(sum, 0.0, 1e-12);
  EXPECT_GT(svm.n_sv_at_bound, 0);
  EXPECT_EQ(svm.n_sv_at_bound, atC);
  EXPECT_LT(svm.n_sv_at_bound, svm.n_sv);
  EXPECT_TRUE(svm.modelReady);
  EXPECT_TRUE(svm.trainingReady);
  EXPECT_EQ(m.kernel.inits, 1);
}

// A second train on the same machine starts from nothing: it gives what a fresh machine gives.
TEST(TrainModel, TrainingTwiceEqualsTrainingAFreshMachine) {
  const Problem first = fixtures::classification(50, 2, 51, 5);
  const Problem second = fixtures::regression(35, 2, 52);
  Machine reused(first, fixtures::gaussianMatrix(first, 1.0));
  ASSERT_EQ(reused.train(), STATUS_OK);

  fixtures::MatrixKernel secondKernel(&reused.svm, second.size(),
                                      fixtures::gaussianMatrix(second, 1.0));
  reused.svm.regression_mode = true;
  ASSERT_EQ(reused.svm.train(second.dense(), nullptr, second.targets.data(), second.size(),
                             second.dim, 1),
            STATUS_OK);

  Machine fresh(second, fixtures::gaussianMatrix(second, 1.0), true);
  ASSERT_EQ(fresh.train(), STATUS_OK);
  EXPECT_EQ(reused.svm.nVars, 70);
  EXPECT_EQ(reused.svm.alpha, fresh.svm.alpha);
  EXPECT_EQ(reused.svm.grad, fresh.svm.grad);
  EXPECT_EQ(reused.svm.svIndex, fresh.svm.svIndex);
  EXPECT_EQ(reused.svm.svCoef, fresh.svm.svCoef);
  EXPECT_EQ(reused.svm.b, fresh.svm.b);
  EXPECT_EQ(reused.svm.n_sv_at_bound, fresh.svm.n_sv_at_bound);
  EXPECT_EQ(reused.svm.iter, fresh.svm.iter);
}

TEST(TrainModel, FailedTrainingDropsTheEarlierModel) {
  Problem p = fixtures::classification(20, 2, 61);
  Machine m(p, fixtures::linearMatrix(p));
  ASSERT_EQ(m.train(), STATUS_OK);
  ASSERT_GT(m.svm.n_sv, 0);
  std::fill(p.targets.begin(), p.targets.end(), 1.0);
  EXPECT_EQ(m.train(), ERR_NO_CONVERGENCE);
  EXPECT_FALSE(m.svm.modelReady);
  EXPECT_EQ(m.svm.n_sv, 0);
  EXPECT_TRUE(m.svm.svIndex.empty());
  EXPECT_TRUE(m.svm.svCoef.empty());
}

// Calls that cannot train are refused with a status before anything changes: an earlier model
// stays usable and the kernel is not even initialised.
TEST(TrainRefusal, BadArgumentsLeaveTheMachineAsItWas) {
  const Problem p = fixtures::classification(20, 2, 71);
  Problem badLabel = p;
  badLabel.targets[7] = 0.5;
  std::vector<const double *> holed = p.pointers;
  holed[3] = nullptr;
  // Sparse forms of the examples, one list with its indices falling and one with an index twice:
  // the model file could not hold them.
  std::vector<std::vector<SparseEntry>> lists;
  for (const auto &row : p.rows)
    lists.push_back({{0, row[0]}, {1, row[1]}, {-1, 0}});
  std::vector<const SparseEntry *> falling, repeated;
  for (const auto &list : lists)
    falling.push_back(list.data());
  repeated = falling;
  const std::vector<SparseEntry> fallingList = {{1, 0.5}, {0, 0.5}, {-1, 0}};
  const std::vector<SparseEntry> repeatedList = {{1, 0.5}, {1, 0.5}, {-1, 0}};
  falling[5] = fallingList.data();
  repeated[19] = repeatedList.data();

  struct Case {
    const char *name;
    int expected;
    std::function<int(Machine &)> call;
  } cases[] = {
      {"period 0", ERR_ITERATION_COUNT,
       [](Machine &m) {
         m.svm.n_iter_min_to_shrink = 0;
         return m.train();
       }},
      {"period -5", ERR_ITERATION_COUNT,
       [](Machine &m) {
         m.svm.n_iter_min_to_shrink = -5;
         return m.train();
       }},
      {"budget 0", ERR_ITERATION_COUNT, [](Machine &m) { return m.train(0); }},
      {"budget 2148", ERR_ITERATION_COUNT, [](Machine &m) { return m.train(2148); }},
      {"no kernel", ERR_INTERNAL,
       [](Machine &m) {
         m.svm.setKernel(nullptr);
         return m.train();
       }},
      {"kernel of another machine", ERR_INTERNAL,
       [](Machine &m) {
         static StandardSVM other;
         static fixtures::MatrixKernel foreign(&other, 1, {1.0});
         m.svm.setKernel(&foreign);
         return m.train();
       }},
      {"no examples", ERR_DATA_CORRUPTED,
       [&](Machine &m) { return m.svm.train(p.dense(), nullptr, p.targets.data(), 0, 2, 1); }},
      {"negative dim", ERR_DATA_CORRUPTED,
       [&](Machine &m) { return m.svm.train(p.dense(), nullptr, p.targets.data(), 20, -1, 1); }},
      {"no dense array", ERR_DATA_CORRUPTED,
       [&](Machine &m) { return m.svm.train(nullptr, nullptr, p.targets.data(), 20, 2, 1); }},
      {"null dense vector", ERR_DATA_CORRUPTED,
       [&](Machine &m) { return m.svm.train(holed.data(), nullptr, p.targets.data(), 20, 2, 1); }},
      {"sparse mode without sparse array", ERR_DATA_CORRUPTED,
       [&](Machine &m) {
         m.svm.sparse_mode = true;
         return m.svm.train(p.dense(), nullptr, p.targets.data(), 20, 2, 1);
       }},
      {"sparse indices falling", ERR_DATA_CORRUPTED,
       [&](Machine &m) {
         m.svm.sparse_mode = true;
         return m.svm.train(nullptr, falling.data(), p.targets.data(), 20, 2, 1);
       }},
      {"sparse index repeated", ERR_DATA_CORRUPTED,
       [&](Machine &m) {
         m.svm.sparse_mode = true;
         return m.svm.train(nullptr, repeated.data(), p.targets.data(), 20, 2, 1);
       }},
      {"polynomial degree above 1000", ERR_DATA_CORRUPTED,
       [](Machine &m) {
         PolynomialKernel polynomial(&m.svm);
         polynomial.setParameters(PolynomialKernel::kMaxDegree + 1, 1, 1);
         const int status = m.train();
         m.svm.setKernel(&m.kernel);
         return status;
       }},
      {"no targets", ERR_DATA_CORRUPTED,
       [&](Machine &m) { return m.svm.train(p.dense(), nullptr, nullptr, 20, 2, 1); }},
      {"label 0.5", ERR_DATA_CORRUPTED,
       [&](Machine &m) {
         return m.svm.train(p.dense(), nullptr, badLabel.targets.data(), 20, 2, 1);
       }},
      {"cache below two columns", ERR_OUT_OF_MEMORY,
       [](Machine &m) {
         m.svm.cache_size_meg = fixtures::cacheMegFor(1, 20);
         return m.train();
       }},
      {"cache of size 0", ERR_OUT_OF_MEMORY,
       [](Machine &m) {
         m.svm.cache_size_meg = 0;
         return m.train();
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Machine m(p, fixtures::linearMatrix(p));
    ASSERT_EQ(m.train(), STATUS_OK);
    const std::vector<double> alpha = m.svm.alpha;
    const std::vector<int> svIndex = m.svm.svIndex;
    const double b = m.svm.b;
    EXPECT_EQ(c.call(m), c.expected);
    EXPECT_TRUE(m.svm.modelReady);
    EXPECT_TRUE(m.svm.trainingReady);
    EXPECT_EQ(m.svm.alpha, alpha);
    EXPECT_EQ(m.svm.svIndex, svIndex);
    EXPECT_EQ(m.svm.b, b);
    EXPECT_EQ(m.svm.nExamples, 20);
    EXPECT_EQ(m.kernel.inits, 1);
  }
}

TEST(TrainRefusal, RegressionTargetsMustBeFinite) {
  Problem p = fixtures::regression(10, 2, 3);
  Machine m(p, fixtures::linearMatrix(p), true);
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    p.targets[4] = bad;
    EXPECT_EQ(m.train(), ERR_DATA_CORRUPTED) << bad;
    EXPECT_FALSE(m.svm.trainingReady);
  }
  p.targets[4] = 1e300; // any finite value is a target
  EXPECT_EQ(m.train(), STATUS_OK);
}

// 0.01 MiB holds 1.31 columns of 1000 doubles: refused, where the process used to end.
TEST(TrainRefusal, CacheTooSmallForAThousandVariablesGives14) {
  const Problem p = fixtures::classification(1000, 2, 81);
  Machine m(p, std::vector<double>(1, 0.0));
  m.svm.cache_size_meg = 0.01;
  EXPECT_EQ(m.train(), ERR_OUT_OF_MEMORY);
  EXPECT_FALSE(m.svm.trainingReady);
  EXPECT_EQ(m.kernel.inits, 0);
  EXPECT_EQ(m.svm.nVars, 0);
}

} // namespace
