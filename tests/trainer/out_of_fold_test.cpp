// Every example's out-of-fold outcome as cross-validation keeps it: its fold, its decision values
// (per pair for one-vs-one), its probabilities when the folds fit them, and the figures read off
// them; the same on any number of threads, and the summed figures as without them.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "dense_set.h"
#include "predict/probability.h"
#include "predict/vote.h"
#include "results/metrics.h"
#include "trainer/evaluation.h"
#include "trainer/one_vs_one.h"
#include "trainer/platt.h"
#include "trainer/selection.h"

namespace {

FoldPlan plan(int folds, int threads) { return FoldPlan{folds, std::nullopt, threads}; }

// Two overlapping classes on gene 0 (so that neither the AUC nor the probabilities are trivial),
// classes alternating; genes 1 to 3 are noise.
struct Overlapping : DenseSet {
  Overlapping() {
    for (int i = 0; i < 24; ++i) {
      const double sign = i % 2 == 0 ? 1 : -1;
      add({sign * 0.6 + 0.35 * (((i * 7) % 9) - 4), 0.2 * ((i * 5) % 7), 0.1 * ((i * 3) % 4),
           0.05 * ((i * 11) % 13)},
          sign);
    }
    seal();
  }
};

void expectSameSamples(const CrossValidationResult &a, const CrossValidationResult &b) {
  ASSERT_EQ(a.samples.size(), b.samples.size());
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    EXPECT_EQ(a.samples[i].fold, b.samples[i].fold) << i;
    EXPECT_EQ(a.samples[i].value, b.samples[i].value) << i;
    EXPECT_EQ(a.samples[i].pairValues, b.samples[i].pairValues) << i;
    EXPECT_EQ(a.samples[i].probabilities, b.samples[i].probabilities) << i;
  }
  EXPECT_EQ(a.genes, b.genes);
}

// The oracle's outcome goes back to the example it was for, with the fold that held it out.
TEST(OutOfFold, EachExampleKeepsItsFoldValuesAndProbabilitiesInSetOrder) {
  DenseSet data;
  for (int i = 0; i < 10; ++i)
    data.add({static_cast<double>(i)}, i < 4 ? 1 : -1);
  data.seal();
  const FoldRun oracle = [](int fold, const TrainingSet &, const TrainingSet &test) {
    FoldOutcome outcome;
    for (const double *x : test.dense) {
      outcome.values.push_back(x[0] < 4 ? 1 : -1);
      outcome.probabilities.push_back(0.1 * fold);
      outcome.probabilities.push_back(x[0]);
    }
    return Checked<FoldOutcome>(outcome);
  };
  const std::vector<int> foldOf = dealFolds(data.set.targets, FoldOrder::positiveFirst, plan(3, 1));
  std::vector<CrossValidationResult> results;
  for (int threads : {1, 3}) {
    Checked<CrossValidationResult> cv =
        crossValidate(data.set, Task::twoClasses, 2, plan(3, threads), oracle);
    ASSERT_TRUE(cv.ok()) << cv.status().cause();
    ASSERT_EQ(cv->samples.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
      const SampleOutcome &sample = cv->samples[i];
      EXPECT_EQ(sample.fold, foldOf[i]) << i;
      EXPECT_EQ(sample.value, i < 4 ? 1 : -1) << i;
      EXPECT_EQ(sample.probabilities, (std::vector<double>{0.1 * foldOf[i], double(i)})) << i;
      EXPECT_TRUE(sample.pairValues.empty());
    }
    EXPECT_EQ(cv->auc, 1);
    EXPECT_TRUE(std::isfinite(cv->logLoss));
    results.push_back(std::move(*cv));
  }
  expectSameSamples(results[0], results[1]);
}

// Probabilities come only from folds that fit them; fitting them changes no decision value, no
// count and nothing on other thread counts.
TEST(OutOfFold, TwoClassProbabilitiesAreFittedPerFoldAndChangeNoFigure) {
  Overlapping data;
  const Checked<CrossValidationResult> plain =
      crossValidateMachine(MachineSetup{}, data.set, false, plan(4, 1));
  ASSERT_TRUE(plain.ok()) << plain.status().cause();
  EXPECT_TRUE(std::isnan(plain->logLoss) && std::isnan(plain->brierScore));
  for (const SampleOutcome &sample : plain->samples)
    EXPECT_TRUE(sample.probabilities.empty());
  std::vector<double> values;
  std::vector<unsigned char> positive;
  for (std::size_t i = 0; i < plain->samples.size(); ++i) {
    values.push_back(plain->samples[i].value);
    positive.push_back(data.set.targets[i] > 0 ? 1 : 0);
  }
  EXPECT_EQ(plain->auc, rocAuc(values, positive));
  EXPECT_GT(plain->auc, 0.5);
  EXPECT_LT(plain->auc, 1);

  std::vector<CrossValidationResult> calibrated;
  for (int threads : {1, 3}) {
    Checked<CrossValidationResult> cv =
        crossValidateMachine(MachineSetup{}, data.set, false, plan(4, threads), true);
    ASSERT_TRUE(cv.ok()) << cv.status().cause();
    EXPECT_EQ(cv->correct, plain->correct);
    EXPECT_EQ(cv->balancedAccuracy, plain->balancedAccuracy);
    EXPECT_EQ(cv->supportVectors, plain->supportVectors);
    EXPECT_EQ(cv->auc, plain->auc);
    EXPECT_TRUE(std::isfinite(cv->logLoss) && std::isfinite(cv->brierScore));
    for (std::size_t i = 0; i < cv->samples.size(); ++i) {
      const SampleOutcome &sample = cv->samples[i];
      EXPECT_EQ(sample.value, plain->samples[i].value) << i;
      ASSERT_EQ(sample.probabilities.size(), 2u);
      EXPECT_DOUBLE_EQ(sample.probabilities[0] + sample.probabilities[1], 1);
    }
    calibrated.push_back(std::move(*cv));
  }
  expectSameSamples(calibrated[0], calibrated[1]);
  EXPECT_EQ(calibrated[1].logLoss, calibrated[0].logLoss);
  EXPECT_EQ(calibrated[1].brierScore, calibrated[0].brierScore);
  // Each fold's sigmoid is the one a model trained on the fold's training part alone holds.
  const std::vector<int> foldOf = dealFolds(data.set.targets, FoldOrder::positiveFirst, plan(4, 1));
  for (int fold = 0; fold < 4; ++fold) {
    const TrainingSet train = subset(data.set, foldIndexes(foldOf, fold, false));
    const Checked<Sigmoid> sigmoid = fitProbability(MachineSetup{}, train);
    ASSERT_TRUE(sigmoid.ok());
    for (int i : foldIndexes(foldOf, fold, true)) {
      const SampleOutcome &sample = calibrated[0].samples[static_cast<std::size_t>(i)];
      EXPECT_EQ(sample.probabilities[0], plattProbability(sample.value, *sigmoid)) << i;
    }
  }
}

// Three classes in overlapping clusters; class c centred on gene c.
struct ThreeClasses : DenseSet {
  std::vector<std::string> names{"A", "B", "C"};
  ThreeClasses() {
    for (int i = 0; i < 30; ++i) {
      const int c = i % 3;
      std::vector<double> row{0.3 * (((i * 7) % 5) - 2), 0.3 * (((i * 3) % 5) - 2),
                              0.3 * (((i * 11) % 5) - 2)};
      row[static_cast<std::size_t>(c)] += 1;
      add(row, c);
    }
    seal();
  }
};

// One-vs-one keeps every pair's value (the vote is theirs) and, with probabilities, a distribution
// over the classes; the votes and counts are those without.
TEST(OutOfFold, OneVsOneKeepsPairValuesAndClassProbabilities) {
  ThreeClasses data;
  const Checked<CrossValidationResult> plain =
      crossValidateClasses(MachineSetup{}, data.set, data.names, plan(3, 1));
  ASSERT_TRUE(plain.ok()) << plain.status().cause();
  EXPECT_TRUE(std::isnan(plain->auc) && std::isnan(plain->logLoss));
  EXPECT_GT(plain->supportVectors, 0);
  std::vector<CrossValidationResult> results;
  for (int threads : {1, 3}) {
    Checked<CrossValidationResult> cv =
        crossValidateClasses(MachineSetup{}, data.set, data.names, plan(3, threads), true);
    ASSERT_TRUE(cv.ok()) << cv.status().cause();
    EXPECT_EQ(cv->correct, plain->correct);
    EXPECT_EQ(cv->balancedAccuracy, plain->balancedAccuracy);
    EXPECT_TRUE(std::isnan(cv->auc));
    EXPECT_TRUE(std::isfinite(cv->logLoss) && std::isfinite(cv->brierScore));
    for (std::size_t i = 0; i < cv->samples.size(); ++i) {
      const SampleOutcome &sample = cv->samples[i];
      EXPECT_EQ(sample.value, plain->samples[i].value);
      EXPECT_EQ(sample.pairValues, plain->samples[i].pairValues);
      ASSERT_EQ(sample.pairValues.size(), 3u);
      EXPECT_EQ(votedClass(sample.pairValues.data(), 3), static_cast<int>(sample.value)) << i;
      ASSERT_EQ(sample.probabilities.size(), 3u);
      EXPECT_NEAR(std::accumulate(sample.probabilities.begin(), sample.probabilities.end(), 0.0), 1,
                  1e-12);
    }
    results.push_back(std::move(*cv));
  }
  expectSameSamples(results[0], results[1]);
}

// Each fold's selection is kept, in the rank order of its model, the same on any thread count.
TEST(OutOfFold, SelectionKeepsEachFoldsGenesRanked) {
  Overlapping data;
  std::vector<CrossValidationResult> results;
  for (int threads : {1, 2}) {
    Checked<CrossValidationResult> cv =
        crossValidateSelection(MachineSetup{}, data.set, false, 2, plan(3, threads), true);
    ASSERT_TRUE(cv.ok()) << cv.status().cause();
    ASSERT_EQ(cv->genes.size(), 3u);
    const std::vector<int> foldOf =
        dealFolds(data.set.targets, FoldOrder::positiveFirst, plan(3, 1));
    for (int fold = 0; fold < 3; ++fold) {
      const std::vector<int> &genes = cv->genes[static_cast<std::size_t>(fold)];
      ASSERT_EQ(genes.size(), 2u);
      // The fold's model is trained on its training part's kept genes: rankGenes orders them so.
      const TrainingSet train = subset(data.set, foldIndexes(foldOf, fold, false));
      const Checked<Selection> kept = selectGenes(MachineSetup{}, train, 2);
      ASSERT_TRUE(kept.ok());
      const Checked<std::vector<int>> ranked = rankGenes(MachineSetup{}, train, kept->genes);
      ASSERT_TRUE(ranked.ok());
      EXPECT_EQ(genes, *ranked) << fold;
    }
    for (const SampleOutcome &sample : cv->samples)
      EXPECT_EQ(sample.probabilities.size(), 2u);
    results.push_back(std::move(*cv));
  }
  expectSameSamples(results[0], results[1]);
}

// rankGenes orders the genes given by the |weight| of the model trained on them alone.
TEST(OutOfFold, RankGenesPutsTheGeneThatSeparatesFirst) {
  DenseSet data;
  for (int i = 0; i < 8; ++i)
    data.add({0.1 * (i % 3), i % 2 == 0 ? 2.0 : -2.0, 0.05 * (i % 4)}, i % 2 == 0 ? 1 : -1);
  data.seal();
  const Checked<std::vector<int>> ranked = rankGenes(MachineSetup{}, data.set, {0, 1, 2});
  ASSERT_TRUE(ranked.ok()) << ranked.status().cause();
  ASSERT_EQ(ranked->size(), 3u);
  EXPECT_EQ(ranked->front(), 1);
}

} // namespace
