// Class weights in training: the option's text, its names matched to the classes, the balanced
// weights of each machine from the data it trains on (the whole set, a fold's training part, a
// pair of several classes and a part of that pair), and the weights reaching the machines.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "dense_set.h"
#include "trainer/class_weights.h"
#include "trainer/evaluation.h"
#include "trainer/one_vs_one.h"

namespace {

struct WeightCase {
  const char *text;
  std::vector<std::string> classNames; // empty: a +1/-1 run
  int status;
  bool balanced = false;
  std::vector<double> given = {};
  const char *cause = "";
};

TEST(ClassWeightOption, IsReadAndMatchedToTheClasses) {
  const std::vector<std::string> three = {"B", "T", "M"};
  const WeightCase cases[] = {
      {"balanced", three, STATUS_OK, true},
      {"T=2.5", three, STATUS_OK, false, {1, 2.5, 1}},
      {"M=3,B=0.5", three, STATUS_OK, false, {0.5, 1, 3}},
      {"ALL=2", {"ALL", "AML"}, STATUS_OK, false, {2, 1}},
      {"-1=4", {}, STATUS_OK, false, {1, 4}},
      {"+1=2,-1=1e-3", {}, STATUS_OK, false, {2, 0.001}},
      {"1=3", {}, STATUS_OK, false, {3, 1}},
      {"a=b=2", {"a=b", "c"}, STATUS_OK, false, {2, 1}},
      {"", three, ERR_BASE_PARAMETER, false, {}, "--class-weight needs 'balanced' or NAME=W"},
      {"Balanced", three, ERR_BASE_PARAMETER, false, {}, "entry 'Balanced' is not NAME=W"},
      {"B=2,,T=1", three, ERR_BASE_PARAMETER, false, {}, "'B=2,,T=1' has an empty entry"},
      {"B=2,", three, ERR_BASE_PARAMETER, false, {}, "has an empty entry"},
      {"=2", three, ERR_BASE_PARAMETER, false, {}, "entry '=2' is not NAME=W"},
      {"B=0", three, ERR_BASE_PARAMETER, false, {}, "entry 'B=0': the weight is not a finite"},
      {"B=-1", three, ERR_BASE_PARAMETER, false, {}, "'B=-1': the weight is not"},
      {"B=nan", three, ERR_BASE_PARAMETER, false, {}, "'B=nan': the weight is not"},
      {"B=1e999", three, ERR_BASE_PARAMETER, false, {}, "'B=1e999': the weight is not"},
      {"B= 2", three, ERR_BASE_PARAMETER, false, {}, "'B= 2': the weight is not"},
      {"B=2x", three, ERR_BASE_PARAMETER, false, {}, "'B=2x': the weight is not"},
      {"B=1,T=2,B=3", three, ERR_BASE_PARAMETER, false, {}, "names class B twice"},
      {"1=2,+1=3", {}, ERR_BASE_PARAMETER, false, {}, "names one class twice, as 1 and as +1"},
      {"X=2",
       three,
       ERR_BASE_PARAMETER,
       false,
       {},
       "names X, which is not a class (classes: B, T, M)"},
      {"2=2", {}, ERR_BASE_PARAMETER, false, {}, "names 2, which is not a class (classes: 1, -1)"},
      {"b=2", three, ERR_BASE_PARAMETER, false, {}, "names b, which is not a class"},
  };
  for (const WeightCase &c : cases) {
    SCOPED_TRACE(c.text);
    Checked<ClassWeightText> text = parseClassWeights(c.text);
    Checked<ClassWeights> weights =
        text.ok() ? resolveClassWeights(*text, c.classNames) : Checked<ClassWeights>(text.status());
    EXPECT_EQ(weights.status().code(), c.status);
    if (!weights.ok()) {
      EXPECT_NE(weights.status().cause().find(c.cause), std::string::npos)
          << weights.status().cause();
      EXPECT_EQ(weights.status().cause().find('\n'), std::string::npos);
      continue;
    }
    EXPECT_EQ(weights->balanced, c.balanced);
    EXPECT_EQ(weights->given, c.given);
  }
}

TEST(ClassWeightOption, IsRecordedInAShortFixedForm) {
  for (const auto &[given, recorded] : std::vector<std::pair<std::string, std::string>>{
           {"balanced", "balanced"}, {"AML=2.50,ALL=1e1", "AML=2.5,ALL=10"}}) {
    Checked<ClassWeightText> text = parseClassWeights(given);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(classWeightsText(*text), recorded);
  }
}

// targets: count[k] examples of class k (k-th of values), in that order.
std::vector<double> targetsOf(const std::vector<int> &counts, const std::vector<double> &values) {
  std::vector<double> targets;
  for (std::size_t k = 0; k < counts.size(); ++k)
    targets.insert(targets.end(), static_cast<std::size_t>(counts[k]), values[k]);
  return targets;
}

ClassWeights balanced() {
  ClassWeights weights;
  weights.balanced = true;
  return weights;
}

// Balanced weights are n / (K·n_k) bit for bit as the peers compute them, over the set a machine
// trains on: two classes on their own set; a pair of several classes with the run's n and K; a
// part of that pair (a probability fold) after the part's own balance.
TEST(BalancedWeights, AreTheRunsShareOverEachClassCount) {
  const std::vector<double> two = targetsOf({3, 9}, {1, -1});
  EXPECT_EQ(machineWeights(balanced(), two), std::make_pair(12.0 / (2 * 3), 12.0 / (2 * 9)));
  EXPECT_EQ(machineWeights(ClassWeights{}, two), std::make_pair(1.0, 1.0));
  EXPECT_EQ(machineWeights(balanced(), targetsOf({4}, {-1})), std::make_pair(1.0, 4.0 / 4));

  // Classes of 5, 74, 20 and 1 samples; the pair of classes 1 (+1) and 0 (-1).
  const std::vector<double> run = targetsOf({5, 74, 20, 1}, {0, 1, 2, 3});
  const ClassWeights pair = pairClassWeights(balanced(), run, 1, 0);
  const std::vector<double> pairTargets = targetsOf({74, 5}, {1, -1});
  EXPECT_EQ(machineWeights(pair, pairTargets), std::make_pair(100.0 / (4 * 74), 100.0 / (4 * 5)));
  // A part with 37 of the 74 and 4 of the 5: each weight is the run's share over the part's count,
  // n·m / (K·p·m_k) with the part's m samples and the pair's p.
  const std::vector<double> part = targetsOf({37, 4}, {1, -1});
  const auto [positive, negative] = machineWeights(pair, part);
  EXPECT_DOUBLE_EQ(positive, 100.0 * 41 / (4.0 * 79 * 37));
  EXPECT_DOUBLE_EQ(negative, 100.0 * 41 / (4.0 * 79 * 4));

  ClassWeights given;
  given.given = {0.5, 2, 8, 1};
  EXPECT_EQ(machineWeights(pairClassWeights(given, run, 2, 0), part), std::make_pair(8.0, 0.5));
}

// Points around two centres that overlap, class +1 much smaller: the unweighted machine favours
// -1, so weights change the folds' decisions.
struct Unbalanced : DenseSet {
  Unbalanced() {
    for (int i = 0; i < 40; ++i) {
      const bool positive = i % 5 == 0;
      const double centre = positive ? 0.5 : -0.5;
      add({centre + std::sin(1.7 * i), centre + std::cos(2.3 * i)}, positive ? 1 : -1);
    }
    seal();
  }
};

// With --cv each fold's machine takes the weights of its own training part: the same decisions
// as fixed weights computed from that part.
TEST(BalancedWeights, AreTakenFromEachFoldsTrainingPart) {
  Unbalanced data;
  MachineSetup setup;
  setup.options = {"C=0.5"};
  setup.classWeights = balanced();
  const FoldPlan plan{4, std::uint64_t{3}, 2};
  const Checked<CrossValidationResult> weighted =
      crossValidateMachine(setup, data.set, false, plan);
  const Checked<CrossValidationResult> byHand =
      crossValidate(data.set, Task::twoClasses, 2, plan,
                    [&](int fold, const TrainingSet &train, const TrainingSet &test) {
                      MachineSetup fixed = setup;
                      const auto [positive, negative] = machineWeights(balanced(), train.targets);
                      fixed.classWeights = ClassWeights{};
                      fixed.classWeights.given = {positive, negative};
                      return machineFolds(fixed)(fold, train, test);
                    });
  MachineSetup plain = setup;
  plain.classWeights = ClassWeights{};
  const Checked<CrossValidationResult> unweighted =
      crossValidateMachine(plain, data.set, false, plan);
  ASSERT_TRUE(weighted.ok() && byHand.ok() && unweighted.ok())
      << weighted.status().code() << " " << byHand.status().code() << " "
      << unweighted.status().code();
  ASSERT_EQ(weighted->samples.size(), byHand->samples.size());
  for (std::size_t i = 0; i < weighted->samples.size(); ++i)
    EXPECT_EQ(weighted->samples[i].value, byHand->samples[i].value) << i;
  EXPECT_GT(weighted->classes[kPositive].correct, unweighted->classes[kPositive].correct);
  EXPECT_GT(weighted->balancedAccuracy, unweighted->balancedAccuracy);
}

// Each pair's machine of several classes takes its two classes' weights of the whole set.
TEST(BalancedWeights, ReachEveryPairOfSeveralClasses) {
  DenseSet data;
  const int counts[3] = {4, 12, 8};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < counts[c]; ++i)
      data.add({c + 0.3 * ((i * 5) % 7), 0.2 * c - 0.1 * (i % 3)}, c);
  data.seal();
  MachineSetup setup;
  setup.classWeights = balanced();
  Checked<OneVsOneTraining> trained = trainOneVsOne(setup, data.set, {"A", "B", "C"}, false);
  ASSERT_TRUE(trained.ok()) << trained.status().cause();
  const std::pair<int, int> pairs[] = {{0, 1}, {0, 2}, {1, 2}};
  ASSERT_EQ(trained->model.machines.size(), 3u);
  for (std::size_t p = 0; p < 3; ++p) {
    const StandardSVM &machine = *trained->model.machines[p];
    EXPECT_EQ(machine.weightPositive, 24.0 / (3 * counts[pairs[p].first])) << p;
    EXPECT_EQ(machine.weightNegative, 24.0 / (3 * counts[pairs[p].second])) << p;
  }
}

} // namespace
