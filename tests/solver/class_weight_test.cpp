// Class weights in the solver: each variable's box is C times its sign's weight. Equal weights
// are C scaled, bit for bit; a heavier class pulls the boundary over to the other one, its
// coefficients using the larger box, and the result is still the optimum of the weighted problem.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "common/status.h"
#include "fixtures.h"

using fixtures::decisionAt;
using fixtures::Machine;
using fixtures::Problem;

namespace {


int positivesPredicted(const Machine &m) {
  int count = 0;
  for (int e = 0; e < m.problem.size(); ++e)
    count += decisionAt(m, e) > 0;
  return count;
}

// The trained state two machines are compared on.
void expectSameModel(const StandardSVM &a, const StandardSVM &b) {
  EXPECT_EQ(a.iter, b.iter);
  EXPECT_EQ(a.alpha, b.alpha);
  EXPECT_EQ(a.b, b.b);
  EXPECT_EQ(a.svIndex, b.svIndex);
  EXPECT_EQ(a.svCoef, b.svCoef);
  EXPECT_EQ(a.n_sv_at_bound, b.n_sv_at_bound);
}

TEST(ClassWeights, EqualWeightsAreCScaledBitForBit) {
  const Problem p = fixtures::classification(70, 3, 17, 4);
  Machine weighted(p, fixtures::gaussianMatrix(p, 1.0));
  weighted.svm.C = 0.75;
  weighted.svm.weightPositive = weighted.svm.weightNegative = 4;
  Machine scaled(p, fixtures::gaussianMatrix(p, 1.0));
  scaled.svm.C = 3;
  ASSERT_EQ(weighted.train(), STATUS_OK);
  ASSERT_EQ(scaled.train(), STATUS_OK);
  EXPECT_GT(scaled.svm.n_sv_at_bound, 0);
  expectSameModel(weighted.svm, scaled.svm);

  Machine ones(p, fixtures::gaussianMatrix(p, 1.0));
  ones.svm.C = 3;
  ones.svm.weightPositive = ones.svm.weightNegative = 1;
  ASSERT_EQ(ones.train(), STATUS_OK);
  expectSameModel(ones.svm, scaled.svm);
}

TEST(ClassWeights, AHeavierClassMovesTheBoundaryToTheOther) {
  const Problem p = fixtures::classification(80, 2, 5, 5);
  Machine plain(p, fixtures::linearMatrix(p));
  plain.svm.C = 0.5;
  ASSERT_EQ(plain.train(), STATUS_OK);
  std::vector<int> predicted = {positivesPredicted(plain)};
  for (double weight : {1.2, 1.5}) {
    SCOPED_TRACE(weight);
    Machine m(p, fixtures::linearMatrix(p));
    m.svm.C = 0.5;
    m.svm.weightPositive = weight;
    ASSERT_EQ(m.train(), STATUS_OK);
    const StandardSVM &svm = m.svm;
    EXPECT_LT(fixtures::kktGap(svm, m.kernel), svm.eps_fin);
    bool largerBoxUsed = false;
    int atBound = 0;
    for (int t = 0; t < svm.nVars; ++t) {
      const double box = p.targets[t] > 0 ? 0.5 * weight : 0.5;
      ASSERT_EQ(svm.upperBound[t], box);
      ASSERT_LE(svm.alpha[t], box * (1 + 1e-13));
      largerBoxUsed |= p.targets[t] > 0 && svm.alpha[t] > 0.5 + 1e-9;
      atBound += svm.alpha[t] > box - svm.eps_bornes;
    }
    EXPECT_TRUE(largerBoxUsed);
    EXPECT_EQ(svm.n_sv_at_bound, atBound);
    predicted.push_back(positivesPredicted(m));
  }
  EXPECT_LT(predicted[0], predicted[1]);
  EXPECT_LT(predicted[1], predicted[2]);
  EXPECT_LT(predicted[2], p.size());
}

// A weight that is no finite number above 0 is refused before the machine changes.
TEST(ClassWeights, ABadWeightIsRefused) {
  const Problem p = fixtures::classification(20, 2, 9);
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    Machine m(p, fixtures::linearMatrix(p));
    m.svm.weightNegative = bad;
    EXPECT_EQ(m.train(), ERR_BASE_PARAMETER) << bad;
    EXPECT_FALSE(m.svm.trainingReady);
  }
}

} // namespace
