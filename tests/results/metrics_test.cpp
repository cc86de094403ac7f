#include "results/metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(Confusion, FiguresReadOffTheCounts) {
  Confusion c(3);
  // class 0: 2 of 3 right; class 1: 1 of 1; class 2: none (absent); one sample without a class
  c.add(0, 0);
  c.add(0, 0);
  c.add(0, 1);
  c.add(1, 1);
  c.add(1, -1);
  EXPECT_EQ(c.total(), 5);
  EXPECT_EQ(c.correct(), 3);
  EXPECT_EQ(c.count(1, -1), 1);
  EXPECT_EQ(c.classTotal(1), 2);
  EXPECT_DOUBLE_EQ(c.accuracy(), 0.6);
  EXPECT_DOUBLE_EQ(c.recall(0), 2.0 / 3);
  EXPECT_TRUE(std::isnan(c.recall(2)));
  EXPECT_DOUBLE_EQ(c.balancedAccuracy(), (2.0 / 3 + 0.5) / 2);
  EXPECT_TRUE(std::isnan(Confusion(2).accuracy()));
}

struct AucCase {
  std::vector<double> scores;
  std::vector<unsigned char> positive;
  double auc;
};

TEST(RocAuc, CountsOrderedPairsAndHalfTheTies) {
  const AucCase cases[] = {
      {{3, 2, 1, 0}, {1, 1, 0, 0}, 1.0},
      {{0, 1, 2, 3}, {1, 1, 0, 0}, 0.0},
      {{1, 1, 1, 1}, {1, 0, 1, 0}, 0.5},
      {{0.9, 0.8, 0.8, 0.1}, {1, 1, 0, 0}, 0.875}, // one tied pair of four
      {{0.1, 0.4, 0.35, 0.8}, {0, 0, 1, 1}, 0.75},
  };
  for (const AucCase &c : cases)
    EXPECT_DOUBLE_EQ(rocAuc(c.scores, c.positive), c.auc);
  const std::vector<double> s{1, 2};
  const std::vector<unsigned char> one{1, 1};
  EXPECT_TRUE(std::isnan(rocAuc(s, one)));
  EXPECT_TRUE(rocCurve(s, one).empty());
}

TEST(RocCurve, OneCornerPerDistinctScoreFromOriginToOne) {
  const std::vector<double> scores{0.9, 0.8, 0.8, 0.1};
  const std::vector<unsigned char> positive{1, 1, 0, 0};
  const std::vector<RocPoint> curve = rocCurve(scores, positive);
  ASSERT_EQ(curve.size(), 4u);
  EXPECT_EQ(curve[1].truePositiveRate, 0.5);
  EXPECT_EQ(curve[1].falsePositiveRate, 0.0);
  EXPECT_EQ(curve[2].truePositiveRate, 1.0); // the tie moves diagonally
  EXPECT_EQ(curve[2].falsePositiveRate, 0.5);
  EXPECT_EQ(curve[3].falsePositiveRate, 1.0);
}

TEST(ProbabilityScores, LogLossAndBrier) {
  // two samples, two classes (class 0 is the positive one)
  const std::vector<double> p{0.8, 0.2, 0.4, 0.6};
  const std::vector<int> truth{0, 0};
  EXPECT_DOUBLE_EQ(logLoss(p, 2, truth), -(std::log(0.8) + std::log(0.4)) / 2);
  EXPECT_DOUBLE_EQ(brierScore(p, 2, truth), (0.04 + 0.36) / 2);
  // three classes: the sum over classes; a certain wrong answer is clipped, not infinite
  const std::vector<double> q{0, 1, 0};
  const std::vector<int> first{0};
  EXPECT_DOUBLE_EQ(brierScore(q, 3, first), 2.0);
  EXPECT_NEAR(logLoss(q, 3, first), -std::log(1e-15), 1e-9);
  EXPECT_TRUE(std::isnan(logLoss({}, 2, {})));
}

} // namespace
