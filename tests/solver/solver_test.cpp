#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/status.h"
#include "fixtures.h"
#include "solver/solver_rules.h"

using fixtures::Machine;
using fixtures::Problem;

namespace {

double sumYAlpha(const StandardSVM &svm) {
  double s = 0;
  for (int t = 0; t < svm.nVars; ++t)
    s += svm.y[t] * svm.alpha[t];
  return s;
}

TEST(SelectPair, ClassificationStartsWithFirstNegativeAndFirstPositive) {
  Problem p = fixtures::classification(5, 2, 1);
  p.targets = {1, 1, -1, 1, -1};
  Machine m(p, fixtures::linearMatrix(p));
  ASSERT_EQ(m.prepare(), STATUS_OK);
  int i = -7, j = -7;
  EXPECT_FALSE(m.svm.selectPair(i, j));
  EXPECT_EQ(i, 2);
  EXPECT_EQ(j, 0);
  EXPECT_EQ(m.svm.gap, 2.0);
}

TEST(SelectPair, RegressionStartsWithLargestAndSmallestTarget) {
  Problem p = fixtures::regression(5, 2, 1);
  p.targets = {0.3, 2.0, -1.0, 2.0, -1.0}; // ties: the first of each wins
  Machine m(p, fixtures::linearMatrix(p), true);
  ASSERT_EQ(m.prepare(), STATUS_OK);
  int i = -7, j = -7;
  EXPECT_FALSE(m.svm.selectPair(i, j));
  EXPECT_EQ(i, 5 + 1);
  EXPECT_EQ(j, 2);
  EXPECT_EQ(m.svm.gap, (2.0 - 0.7) - (-1.0 + 0.7));
}

TEST(SelectPair, BoundsDecideTheCandidatesAndEqualScoresGoToTheSmallerIndex) {
  Problem p = fixtures::classification(6, 2, 1);
  p.targets = {1, -1, 1, -1, 1, -1};
  Machine m(p, fixtures::linearMatrix(p));
  ASSERT_EQ(m.prepare(), STATUS_OK);
  StandardSVM &svm = m.svm;
  // Scores y·grad: 0.5, -0.5, 0.5, -0.5, -3, 3. Variable 4 (y = +1) would be the lower candidate
  // and variable 5 (y = -1) the upper one, but both sit at C, where neither may move that way.
  svm.grad = {0.5, 0.5, 0.5, 0.5, -3, -3};
  svm.status = {3, 3, 3, 3, 2, 2};
  int i = -7, j = -7;
  EXPECT_FALSE(svm.selectPair(i, j));
  EXPECT_EQ(i, 0);
  EXPECT_EQ(j, 1);
  EXPECT_EQ(svm.gap, 1.0);
  svm.eps_fin = 1.0; // a gap equal to eps_fin is not optimal yet
  EXPECT_FALSE(svm.selectPair(i, j));
  svm.eps_fin = 1.0000001;
  i = j = -7;
  EXPECT_TRUE(svm.selectPair(i, j));
  EXPECT_EQ(i, -7); // not written when optimal
}

TEST(SelectPair, EmptySideIsOptimal) {
  Problem p = fixtures::classification(4, 2, 1);
  p.targets = {1, 1, 1, 1};
  Machine m(p, fixtures::linearMatrix(p));
  ASSERT_EQ(m.prepare(), STATUS_OK);
  int i = 0, j = 0;
  EXPECT_TRUE(m.svm.selectPair(i, j));
  EXPECT_TRUE(m.svm.gap < 0);
  m.svm.nActive = 0;
  EXPECT_TRUE(m.svm.selectPair(i, j));
  EXPECT_EQ(m.svm.gap, -INFINITY);
}

// In the first iteration both alphas of the pair move to min(2/eta, C), and every gradient entry
// changes by that amount times Q[t][i] + Q[t][j]. The state after it is read when the second
// iteration fills its first column (two cache slots, so that iteration misses).
TEST(Solve, FirstIterationValues) {
  for (double C : {100.0, 0.05}) {
    Problem p = fixtures::classification(12, 3, 5);
    Machine m(p, fixtures::gaussianMatrix(p, 0.5));
    m.svm.C = C;
    m.svm.cache_size_meg = fixtures::cacheMegFor(2, p.size());
    std::vector<double> alphaAfter, gradAfter;
    m.kernel.onFill = [&](const SVM &svm) {
      if (svm.iter == 1 && alphaAfter.empty()) {
        alphaAfter = svm.alpha;
        gradAfter = svm.grad;
      }
    };
    ASSERT_EQ(m.train(), STATUS_OK);
    ASSERT_FALSE(alphaAfter.empty()) << "the second iteration hit the cache";

    const int i =
        static_cast<int>(std::find(p.targets.begin(), p.targets.end(), -1.0) - p.targets.begin());
    const int j =
        static_cast<int>(std::find(p.targets.begin(), p.targets.end(), 1.0) - p.targets.begin());
    const auto &k = m.kernel;
    const double eta = k.at(i, i) + k.at(j, j) - 2 * k.at(i, j);
    const double a = std::min(2 / eta, C);
    for (int t = 0; t < p.size(); ++t) {
      SCOPED_TRACE(t);
      EXPECT_EQ(alphaAfter[t], t == i || t == j ? a : 0.0);
      const double qti = p.targets[t] * p.targets[i] * k.at(t, i);
      const double qtj = p.targets[t] * p.targets[j] * k.at(t, j);
      EXPECT_EQ(gradAfter[t], qti * a + qtj * a + -1.0);
    }
  }
}

TEST(Solve, TwoExamplesAreSolvedInOneStep) {
  Problem p = fixtures::classification(2, 2, 9);
  p.targets = {1, -1};
  Machine m(p, fixtures::linearMatrix(p));
  ASSERT_EQ(m.train(), STATUS_OK);
  EXPECT_EQ(m.svm.iter, 1);
  const double eta = m.kernel.at(0, 0) + m.kernel.at(1, 1) - 2 * m.kernel.at(0, 1);
  EXPECT_EQ(m.svm.alpha[1], 2 / eta);
  EXPECT_EQ(m.svm.alpha[0], m.svm.alpha[1]);
  EXPECT_EQ(m.svm.n_sv, 2);
}

// A pair without curvature (eta = 0) goes to the end of its segment that the gradient points to.
struct FlatCase {
  const char *name;
  bool regression;
  int i, j;
  double alphaI, alphaJ, gradI, gradJ;
  double expectedI; // alpha[j] follows from sum y·alpha
};

TEST(UpdatePair, ZeroCurvatureGoesToTheDownhillBound) {
  const FlatCase cases[] = {
      // Two identical examples of opposite labels: s = -1, segment [max(0, aI - aJ), C + ...].
      {"identical, to H", false, 0, 1, 0, 0, -1, -1, 100},
      {"identical, to L", false, 0, 1, 0.3, 0.1, 1, 0.5, 0.3 - 0.1},
      {"identical, no slope goes to H", false, 0, 1, 0.3, 0.1, 0.5, -0.5, 100},
      // The two variables of one regression example.
      {"regression pair, to L", true, 1, 4, 0.3, 0.5, 0.7 + 0.2, 0.7 - 0.2, 0},
      {"regression pair, to H", true, 4, 1, 0.3, 0.5, -1, -2, 100 + (0.3 - 0.5)},
  };
  for (const FlatCase &c : cases) {
    SCOPED_TRACE(c.name);
    Problem p = fixtures::classification(3, 2, 4);
    p.rows[1] = p.rows[0];
    p.pointers[1] = p.rows[1].data();
    p.targets = {-1, 1, 1};
    Machine m(p, fixtures::linearMatrix(p), c.regression);
    ASSERT_EQ(m.prepare(), STATUS_OK);
    StandardSVM &svm = m.svm;
    svm.alpha[c.i] = c.alphaI;
    svm.alpha[c.j] = c.alphaJ;
    svm.grad[c.i] = c.gradI;
    svm.grad[c.j] = c.gradJ;
    const double before = svm.y[c.i] * c.alphaI + svm.y[c.j] * c.alphaJ;
    m.step(c.i, c.j);
    const double s = svm.y[c.i] * svm.y[c.j];
    EXPECT_EQ(svm.colI[c.i] + svm.colJ[c.j] - 2 * s * svm.colI[c.j], 0.0);
    EXPECT_DOUBLE_EQ(svm.alpha[c.i], c.expectedI);
    EXPECT_NEAR(svm.y[c.i] * svm.alpha[c.i] + svm.y[c.j] * svm.alpha[c.j], before, 1e-13);
    for (int t : {c.i, c.j}) {
      const double a = svm.alpha[t];
      EXPECT_EQ(svm.status[t], (a < svm.C - svm.eps_bornes ? 1 : 0) + (a > svm.eps_bornes ? 2 : 0));
    }
  }
}

// Pair steps on arbitrary pairs keep 0 <= alpha <= C and sum y·alpha, never raise the objective,
// and an unclipped step lands where the objective is flat along the pair's line.
TEST(UpdatePair, StepsKeepTheInvariantsAndMinimiseAlongTheLine) {
  for (bool regression : {false, true}) {
    SCOPED_TRACE(regression ? "regression" : "classification");
    const Problem p =
        regression ? fixtures::regression(10, 3, 21) : fixtures::classification(16, 3, 21, 4);
    Machine m(p, fixtures::gaussianMatrix(p, 0.7), regression);
    m.svm.C = 2;
    m.svm.eps_regression = 0.1;
    ASSERT_EQ(m.prepare(), STATUS_OK);
    StandardSVM &svm = m.svm;
    fixtures::Random random(77);
    long double f = fixtures::objective(svm, m.kernel, svm.alpha);
    int clipped = 0, interior = 0;
    for (int step = 0; step < 300; ++step) {
      const int i = std::min(svm.nVars - 1, static_cast<int>((random.next() + 1) / 2 * svm.nVars));
      const int j = std::min(svm.nVars - 1, static_cast<int>((random.next() + 1) / 2 * svm.nVars));
      if (i == j)
        continue;
      m.step(i, j);
      const double di = svm.alpha[i] - svm.alphaOldI;
      const double dj = svm.alpha[j] - svm.alphaOldJ;
      for (int t = 0; t < svm.nVars; ++t)
        svm.grad[t] = svm.colI[t] * di + svm.colJ[t] * dj + svm.grad[t];

      // The box holds up to the rounding of alpha[j]'s update.
      for (int t = 0; t < svm.nVars; ++t) {
        ASSERT_GE(svm.alpha[t], -1e-15) << step;
        ASSERT_LE(svm.alpha[t], svm.C + 1e-15) << step;
      }
      ASSERT_NEAR(sumYAlpha(svm), 0.0, 1e-13) << step;
      const long double next = fixtures::objective(svm, m.kernel, svm.alpha);
      ASSERT_LE(next, f + 1e-12) << step;
      f = next;
      const auto atBound = [&](double a) { return a < 1e-12 || a > svm.C - 1e-12; };
      if (atBound(svm.alpha[i]) || atBound(svm.alpha[j])) {
        ++clipped;
      } else {
        ++interior;
        const double s = svm.y[i] * svm.y[j];
        EXPECT_NEAR(svm.grad[i] - s * svm.grad[j], 0.0, 1e-12) << step;
      }
    }
    EXPECT_GT(clipped, 10);
    EXPECT_GT(interior, 10);
  }
}

TEST(Solve, AllLabelsEqualIsOptimalAtOnceAndHasNoModel) {
  for (double label : {1.0, -1.0}) {
    Problem p = fixtures::classification(6, 2, 3);
    std::fill(p.targets.begin(), p.targets.end(), label);
    Machine m(p, fixtures::linearMatrix(p));
    EXPECT_EQ(m.train(), ERR_NO_CONVERGENCE);
    EXPECT_EQ(m.svm.iter, 0);
    EXPECT_EQ(m.svm.gap, 0.0);
    EXPECT_FALSE(m.svm.modelReady);
    EXPECT_TRUE(m.svm.trainingReady);
    EXPECT_EQ(m.svm.n_sv, 0);
    EXPECT_TRUE(m.svm.svIndex.empty());
  }
}

TEST(Solve, RegressionInsideTheZoneIsOptimalAtOnce) {
  Problem p = fixtures::regression(5, 2, 3);
  p.targets = {0.1, 0.2, 0.15, 0.2, 0.1};
  Machine m(p, fixtures::linearMatrix(p), true);
  EXPECT_EQ(m.train(), ERR_NO_CONVERGENCE);
  EXPECT_EQ(m.svm.iter, 0);
  EXPECT_EQ(m.svm.gap, 0.0);
  for (double a : m.svm.alpha)
    EXPECT_EQ(a, 0.0);
  EXPECT_FALSE(m.svm.modelReady);
}

// A negative eps_fin is never reached while a free variable exists: the budget ends the run at
// exactly maxIterMillions million iterations.
TEST(Solve, BudgetEndsTheRunWithNoConvergence) {
  Problem p = fixtures::classification(8, 2, 11);
  Machine m(p, fixtures::gaussianMatrix(p, 1.0));
  m.svm.eps_fin = -1;
  EXPECT_EQ(m.train(1), ERR_NO_CONVERGENCE);
  EXPECT_EQ(m.svm.iter, 1000000);
  EXPECT_GE(m.svm.gap, 0.0);
  EXPECT_FALSE(m.svm.modelReady);
  EXPECT_TRUE(m.svm.trainingReady);
  EXPECT_TRUE(m.svm.svIndex.empty());
}

// shrink(): w = grad + y·mid decides whether a variable at a bound is removable; one removable for
// more than n_iter_min_to_shrink iterations since it was last kept is left out.
TEST(Shrink, LeavesOutVariablesRemovableForLongerThanThePeriod) {
  Problem p = fixtures::classification(8, 2, 1);
  p.targets = {1, 1, 1, -1, 1, -1, 1, -1};
  Machine m(p, fixtures::linearMatrix(p));
  ASSERT_EQ(m.prepare(), STATUS_OK);
  StandardSVM &svm = m.svm;
  // mid = (0.25 + 0.75) / 2 = 0.5 and w = grad + y·0.5, all exact in binary.
  const double e = 0x1p-10;
  svm.eps_shrink = e;
  svm.status = {1, 1, 2, 2, 3, 1, 1, 1};
  svm.grad = {-0.5 + e,     // w = eps_shrink at the lower bound: removable
              -0.5 + e / 2, // w below eps_shrink: kept
              -0.5 - e,     // w = -eps_shrink at the upper bound: removable
              0.5,          // y = -1: w = 0 at the upper bound: kept
              10,           // free: always kept
              1.5,          // y = -1: w = 1, removable, but last kept at iter 1
              3,            // removable since the start
              -0.5};        // y = -1: w = -1 at the lower bound: kept
  const std::vector<int> kept = {0, 0, 0, 0, 0, 1, 0, 0};

  svm.lastKept = kept;
  svm.iter = 100; // age 100 is not more than the period: everything stays a candidate
  EXPECT_EQ(svm.shrink(0.25, 0.75), 0);
  EXPECT_EQ(svm.nActiveNext, 8);
  EXPECT_EQ(svm.lastKept, (std::vector<int>{0, 100, 0, 100, 100, 1, 0, 100}));

  svm.lastKept = kept;
  svm.iter = 101;
  EXPECT_EQ(svm.shrink(0.25, 0.75), 3);
  ASSERT_EQ(svm.nActiveNext, 5);
  EXPECT_EQ(std::vector<int>(svm.activeNext.begin(), svm.activeNext.begin() + 5),
            (std::vector<int>{1, 3, 4, 5, 7}));
  EXPECT_EQ(svm.lastKept, (std::vector<int>{0, 101, 0, 101, 101, 1, 0, 101}));
  EXPECT_EQ(svm.nActive, 8); // the active list itself is untouched

  svm.swapActiveSets();
  EXPECT_TRUE(svm.shrunk);
  EXPECT_EQ(svm.nActive, 5);
  EXPECT_EQ(std::vector<int>(svm.active.begin(), svm.active.begin() + 5),
            (std::vector<int>{1, 3, 4, 5, 7}));
  EXPECT_EQ(svm.restoreActiveSet(), 1);
  EXPECT_FALSE(svm.shrunk);
  EXPECT_EQ(svm.active, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(svm.nActive, 8);
}

TEST(Shrink, SwitchNeedsATenthLeftOutAndMoreThan100Kept) {
  const struct Case {
    int iter, period, leftOut, nActive;
    bool expected;
  } cases[] = {
      {200, 100, 12, 113, true},    // 12 > 113 / 10 and 101 kept
      {200, 100, 11, 113, false},   // not more than a tenth
      {200, 100, 13, 113, false},   // keeps only 100
      {201, 100, 12, 113, false},   // not a multiple of the period
      {300, 100, 900, 1000, false}, // keeps only 100
      {300, 100, 101, 1000, true},  {300, 100, 100, 1000, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(switchesToShrunk(c.iter, c.period, c.leftOut, c.nActive), c.expected)
        << c.iter << " " << c.period << " " << c.leftOut << " " << c.nActive;
  for (int nActive = 0; nActive <= 112; ++nActive)
    for (int leftOut = 0; leftOut <= nActive; ++leftOut)
      ASSERT_FALSE(switchesToShrunk(100, 100, leftOut, nActive)) << nActive << " " << leftOut;
}

// Observed from the kernel: shrink passes start once iter reaches the period (a pass marks the
// variables it keeps with the current iteration), and the first switch to a shrunk list comes
// after iteration 2·period, when variables removable since the start are first left out.
TEST(Shrink, PassesAndFirstSwitchFollowThePeriod) {
  for (int period : {100, 50, 30}) {
    SCOPED_TRACE(period);
    const Problem p = fixtures::classification(400, 2, 8);
    Machine m(p, fixtures::gaussianMatrix(p, 0.5));
    m.svm.n_iter_min_to_shrink = period;
    m.svm.eps_fin = 1e-4;
    m.svm.cache_size_meg = fixtures::cacheMegFor(2, p.size());
    int firstShrunkIter = -1;
    int fillsSeen = 0;
    m.kernel.onFill = [&](const SVM &svm) {
      ++fillsSeen;
      const int newest = *std::max_element(svm.lastKept.begin(), svm.lastKept.end());
      EXPECT_EQ(newest, svm.iter < period ? 0 : svm.iter) << "iter " << svm.iter;
      if (svm.shrunk && firstShrunkIter < 0)
        firstShrunkIter = svm.iter;
    };
    ASSERT_EQ(m.train(), STATUS_OK);
    ASSERT_GT(m.svm.iter, 2 * period + 1);
    EXPECT_EQ(firstShrunkIter, 2 * period);
    EXPECT_TRUE(m.svm.shrunk);
  }
}

TEST(Shrink, SmallProblemsAreNeverShrunk) {
  const Problem p = fixtures::classification(112, 2, 8);
  Machine m(p, fixtures::gaussianMatrix(p, 2.0));
  m.svm.n_iter_min_to_shrink = 5;
  m.svm.eps_fin = 1e-6;
  ASSERT_EQ(m.train(), STATUS_OK);
  ASSERT_GT(m.svm.iter, 20);
  EXPECT_FALSE(m.svm.shrunk);
  EXPECT_EQ(m.svm.nActive, 112);
}

// With unshrink_mode and n_max_unshrink 1, the first optimal selection on the shrunk list restores
// all variables, switches unshrinking and shrinking off for good, and the run then ends optimal
// over every variable with every gradient entry current.
TEST(Unshrink, OneRestoreThenOptimalOverAllVariables) {
  const Problem p = fixtures::classification(400, 2, 8, 9);
  Machine m(p, fixtures::gaussianMatrix(p, 2.0));
  m.svm.unshrink_mode = true;
  m.svm.n_max_unshrink = 1;
  m.svm.eps_fin = 1e-4;
  bool sawShrunk = false;
  m.kernel.onFill = [&](const SVM &svm) { sawShrunk = sawShrunk || svm.shrunk; };
  ASSERT_EQ(m.train(), STATUS_OK);
  EXPECT_TRUE(sawShrunk);
  EXPECT_FALSE(m.svm.unshrink_mode);
  EXPECT_EQ(m.svm.n_iter_min_to_shrink, 666666666);
  EXPECT_EQ(m.svm.unshrinkCount, 1);
  EXPECT_FALSE(m.svm.shrunk);
  EXPECT_LT(fixtures::kktGap(m.svm, m.kernel), m.svm.eps_fin);
  const auto fresh = fixtures::freshGradient(m.svm, m.kernel);
  for (int t = 0; t < m.svm.nVars; ++t)
    ASSERT_NEAR(m.svm.grad[t], static_cast<double>(fresh[t]), 1e-9) << t;
}

TEST(Unshrink, NonPositiveLimitKeepsUnshrinkingOn) {
  const Problem p = fixtures::classification(400, 2, 8, 9);
  Machine m(p, fixtures::gaussianMatrix(p, 2.0));
  m.svm.unshrink_mode = true;
  m.svm.n_max_unshrink = 0;
  m.svm.eps_fin = 1e-4;
  ASSERT_EQ(m.train(), STATUS_OK);
  EXPECT_TRUE(m.svm.unshrink_mode);
  EXPECT_EQ(m.svm.n_iter_min_to_shrink, 100);
  EXPECT_GE(m.svm.unshrinkCount, 1);
  EXPECT_LT(fixtures::kktGap(m.svm, m.kernel), m.svm.eps_fin);
}

} // namespace

namespace {

// A regression run that shrinks fills columns from the active examples only, each once and in
// increasing order, and ends optimal over the variables still active.
TEST(Shrink, RegressionRunFillsActiveExamplesAndEndsOptimalOnThem) {
  const Problem p = fixtures::regression(300, 2, 12);
  Machine m(p, fixtures::gaussianMatrix(p, 1.0), true);
  m.svm.eps_regression = 0.05;
  m.svm.C = 1;
  m.svm.eps_fin = 1e-4;
  m.svm.cache_size_meg = fixtures::cacheMegFor(2, 600);
  int shrunkFills = 0;
  m.kernel.onFill = [&](const SVM &svm) {
    if (!svm.shrunk)
      return;
    ++shrunkFills;
    const auto &js = m.kernel.calls.back().js;
    std::vector<int> expected;
    for (int k = 0; k < svm.nActive; ++k)
      expected.push_back(svm.active[k] % 300);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(js, expected);
  };
  ASSERT_EQ(m.train(), STATUS_OK);
  ASSERT_GT(shrunkFills, 0);
  ASSERT_LT(m.svm.nActive, m.svm.nVars);

  const auto fresh = fixtures::freshGradient(m.svm, m.kernel);
  double up = -INFINITY, low = INFINITY;
  for (int k = 0; k < m.svm.nActive; ++k) {
    const int t = m.svm.active[k];
    EXPECT_NEAR(m.svm.grad[t], static_cast<double>(fresh[t]), 1e-9) << t;
    const double score = m.svm.y[t] * static_cast<double>(fresh[t]);
    const bool positive = m.svm.y[t] > 0;
    if (m.svm.status[t] != (positive ? 1 : 2))
      up = std::max(up, score);
    if (m.svm.status[t] != (positive ? 2 : 1))
      low = std::min(low, score);
  }
  EXPECT_LT(up - low, m.svm.eps_fin + 1e-9);
}

} // namespace
