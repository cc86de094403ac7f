// Probabilities from decision values: the sigmoid of one machine, a two-class model's pair of
// columns, the pairwise coupling and a one-vs-one model's class probabilities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "machine/machine.h"
#include "predict/probability.h"

namespace {

TEST(Probability, SigmoidIsStableAtBothEnds) {
  const Sigmoid s{-2, 0.5};
  EXPECT_DOUBLE_EQ(plattProbability(0.25, s), 0.5);
  EXPECT_DOUBLE_EQ(plattProbability(1, s), 1 / (1 + std::exp(-1.5)));
  EXPECT_EQ(plattProbability(1e6, s), 1.0);
  EXPECT_EQ(plattProbability(-1e6, s), 0.0);
  EXPECT_GT(plattProbability(-300, s), 0.0); // exp(-599.5) is still a double
  EXPECT_TRUE(std::isnan(plattProbability(std::numeric_limits<double>::quiet_NaN(), s)));
}

double sum(const std::vector<double> &p) {
  double total = 0;
  for (double v : p)
    total += v;
  return total;
}

// r[i][j] = p_i / (p_i + p_j): pairwise probabilities that one distribution explains exactly.
std::vector<std::vector<double>> consistentPairs(const std::vector<double> &p) {
  std::vector<std::vector<double>> r(p.size(), std::vector<double>(p.size(), 0));
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = 0; j < p.size(); ++j)
      if (i != j)
        r[i][j] = p[i] / (p[i] + p[j]);
  return r;
}

TEST(Probability, CouplingRecoversADistributionThatExplainsThePairs) {
  for (const std::vector<double> &p :
       {std::vector<double>{0.3, 0.7}, std::vector<double>{0.5, 0.3, 0.2},
        std::vector<double>{0.1, 0.4, 0.05, 0.45}}) {
    const std::vector<double> coupled = coupledProbabilities(consistentPairs(p));
    ASSERT_EQ(coupled.size(), p.size());
    for (std::size_t i = 0; i < p.size(); ++i)
      EXPECT_NEAR(coupled[i], p[i], 2e-3) << i;
    EXPECT_NEAR(sum(coupled), 1, 1e-12);
  }
}

TEST(Probability, CoupledInconsistentPairsStayADistribution) {
  // A cycle (0 beats 1, 1 beats 2, 2 beats 0) and certainties at the clamping bounds.
  const std::vector<std::vector<std::vector<double>>> cases = {
      {{0, 0.9, 0.1}, {0.1, 0, 0.9}, {0.9, 0.1, 0}},
      {{0, 1, 1, 0}, {0, 0, 1, 1}, {0, 0, 0, 0.5}, {1, 0, 0.5, 0}},
  };
  for (const auto &r : cases) {
    const std::vector<double> p = coupledProbabilities(r);
    for (double v : p)
      EXPECT_TRUE(v >= 0 && v <= 1) << v;
    EXPECT_NEAR(sum(p), 1, 1e-12);
  }
  // The symmetric cycle has no favourite.
  const std::vector<double> p = coupledProbabilities(cases[0]);
  EXPECT_NEAR(p[0], 1.0 / 3, 1e-9);
  EXPECT_NEAR(p[2], 1.0 / 3, 1e-9);
}

// Each sample's P(positive) is Platt's, bit for bit, and P(negative) its complement.
TEST(Probability, TwoClassColumnsArePositiveThenItsComplement) {
  const Sigmoid s{-1.25, 0.5};
  const double values[] = {-3, 0, 0.75, 40};
  const std::vector<double> p = twoClassProbabilities(values, 4, s);
  ASSERT_EQ(p.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    const double positive = plattProbability(values[i], s), negative = 1 - positive;
    EXPECT_EQ(std::memcmp(&p[2 * i], &positive, sizeof positive), 0) << i;
    EXPECT_EQ(std::memcmp(&p[2 * i + 1], &negative, sizeof negative), 0) << i;
  }
}

// A one-vs-one model's classes: every pair's sigmoid is needed, and the pairs' Platt
// probabilities are coupled in pair order (0,1), (0,2), (1,2).
TEST(Probability, ClassProbabilitiesCoupleThePairsInModelOrder) {
  ClassModel model;
  model.classNames = {"A", "B", "C"};
  const Sigmoid sigmoids[] = {{-1, 0}, {-2, 0.25}, {-0.5, -0.125}};
  for (const Sigmoid &sigmoid : sigmoids) {
    model.machines.push_back(std::make_unique<StandardSVM>());
    model.machines.back()->probability = sigmoid;
  }
  EXPECT_TRUE(allSigmoids(model));
  const double pairValues[] = {0.5, -1, 2};
  std::vector<std::vector<double>> pairwise(3, std::vector<double>(3, 0));
  pairwise[0][1] = plattProbability(0.5, sigmoids[0]);
  pairwise[0][2] = plattProbability(-1, sigmoids[1]);
  pairwise[1][2] = plattProbability(2, sigmoids[2]);
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      pairwise[j][i] = 1 - pairwise[i][j];
  EXPECT_EQ(classProbabilities(model, pairValues), coupledProbabilities(pairwise));
  model.machines[1]->probability.reset();
  EXPECT_FALSE(allSigmoids(model));
}

} // namespace
