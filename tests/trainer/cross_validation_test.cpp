// The cross-validation engine: the deal of examples over the folds (the historic orders that
// printed figures and models depend on, and the shuffle), the parts a fold sees, the scorer, and
// running folds on workers with the first failure in fold order.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "dense_set.h"
#include "trainer/cross_validation.h"

namespace {

struct DealCase {
  const char *name;
  FoldOrder order;
  std::vector<double> targets;
  int folds;
  std::optional<std::uint64_t> seed;
  std::vector<int> expected;
};

TEST(DealFolds, KeepsTheHistoricOrders) {
  const DealCase cases[] = {
      // Two-class cross-validation: the +1 examples, then the -1, in set order.
      {"alternating classes",
       FoldOrder::positiveFirst,
       {1, -1, 1, -1, 1, -1},
       2,
       {},
       {0, 1, 1, 0, 0, 1}},
      {"classes in blocks",
       FoldOrder::positiveFirst,
       {1, 1, 1, -1, -1, -1},
       3,
       {},
       {0, 1, 2, 0, 1, 2}},
      {"uneven classes", FoldOrder::positiveFirst, {-1, 1, 1, 1, 1, -1}, 2, {}, {0, 0, 1, 0, 1, 1}},
      {"+1 first although -1 comes first",
       FoldOrder::positiveFirst,
       {-1, 1, -1, 1},
       3,
       {},
       {2, 0, 0, 1}},
      {"two classes shuffled",
       FoldOrder::positiveFirst,
       {1, 1, 1, -1, -1, -1, 1, -1},
       3,
       3,
       {2, 0, 0, 0, 2, 1, 1, 1}},
      // Regression: example i to fold i mod K.
      {"regression", FoldOrder::inOrder, {5, 1, 1, 3, 2}, 2, {}, {0, 1, 0, 1, 0}},
      // The probability fit and one-vs-one: classes as they first appear, each going on where
      // the previous one stopped.
      {"first seen, alternating",
       FoldOrder::firstSeen,
       {1, -1, 1, -1, 1, -1},
       2,
       {},
       {0, 1, 1, 0, 0, 1}},
      {"first seen, going on",
       FoldOrder::firstSeen,
       {1, 1, 1, -1, -1, -1, -1},
       3,
       {},
       {0, 1, 2, 0, 1, 2, 0}},
      {"first seen, -1 first", FoldOrder::firstSeen, {-1, 1, -1, 1}, 3, {}, {0, 2, 1, 0}},
      {"class indexes", FoldOrder::firstSeen, {3, 1, 2, 1, 3, 2}, 2, {}, {0, 0, 0, 1, 1, 1}},
      {"three classes, not in index order",
       FoldOrder::firstSeen,
       {2, 0, 1, 0, 2, 1, 1},
       3,
       {},
       {0, 2, 1, 0, 1, 2, 0}},
  };
  for (const DealCase &c : cases) {
    FoldPlan plan;
    plan.folds = c.folds;
    plan.shuffleSeed = c.seed;
    EXPECT_EQ(dealFolds(c.targets, c.order, plan), c.expected) << c.name;
  }
}

// Every class keeps its share of every fold, and the deal depends on the seed alone.
TEST(DealFolds, AShuffleKeepsTheClassesBalancedAndDependsOnTheSeedAlone) {
  struct Case {
    FoldOrder order;
    std::vector<int> sizes; // of the classes 0, 1, …; two classes as +1 and -1
  } cases[] = {{FoldOrder::positiveFirst, {30, 10}}, {FoldOrder::firstSeen, {15, 10, 20, 5}}};
  for (const Case &c : cases) {
    std::vector<double> targets;
    for (std::size_t k = 0; k < c.sizes.size(); ++k)
      for (int i = 0; i < c.sizes[k]; ++i)
        targets.push_back(c.order == FoldOrder::positiveFirst ? (k == 0 ? 1 : -1)
                                                              : static_cast<double>(k));
    FoldPlan plan{5, 7, 1};
    const std::vector<int> a = dealFolds(targets, c.order, plan);
    EXPECT_EQ(a, dealFolds(targets, c.order, plan));
    EXPECT_NE(a, dealFolds(targets, c.order, FoldPlan{5, 8, 1}));
    EXPECT_NE(a, dealFolds(targets, c.order, FoldPlan{5, std::nullopt, 1}));
    for (int fold = 0; fold < 5; ++fold)
      for (std::size_t k = 0, first = 0; k < c.sizes.size(); first += c.sizes[k], ++k) {
        int inFold = 0;
        for (int i = 0; i < c.sizes[k]; ++i)
          inFold += a[first + static_cast<std::size_t>(i)] == fold;
        EXPECT_EQ(inFold, c.sizes[k] / 5) << "class " << k << ", fold " << fold;
      }
  }
}

TEST(Subset, TakesTheExamplesListedInTheirOrderWithTheirTargets) {
  DenseSet data;
  for (int i = 0; i < 5; ++i)
    data.add({static_cast<double>(i), 0}, i * 10.0);
  data.seal();
  const TrainingSet part = subset(data.set, std::vector<int>{3, 0, 4});
  EXPECT_EQ(part.dim, 2);
  ASSERT_EQ(part.size(), 3);
  EXPECT_EQ(part.dense,
            (std::vector<const double *>{data.set.dense[3], data.set.dense[0], data.set.dense[4]}));
  EXPECT_EQ(part.targets, (std::vector<double>{30, 0, 40}));
  const std::vector<int> foldOf{1, 0, 1, 2};
  EXPECT_EQ(foldIndexes(foldOf, 1, true), (std::vector<int>{0, 2}));
  EXPECT_EQ(foldIndexes(foldOf, 1, false), (std::vector<int>{1, 3}));
}

TEST(ClassScore, CountsPerClassAndAveragesTheClassesPresent) {
  ClassScore score;
  score.classes.resize(3);
  score.add(0, 0);
  score.add(0, 1);
  score.add(1, 1);
  score.add(0, -1); // no class: wrong, and predicted for none
  score.finish();
  EXPECT_EQ(score.correct, 2);
  EXPECT_EQ(score.total, 4);
  EXPECT_EQ(score.classes[0].total, 3);
  EXPECT_EQ(score.classes[1].predicted, 2);
  EXPECT_EQ(score.classes[2].total, 0);
  EXPECT_EQ(score.balancedAccuracy, (1.0 / 3 + 1) / 2); // class 2 is absent
  EXPECT_FALSE(score.oneClassPredicted());
  ClassScore majority;
  majority.classes.resize(2);
  majority.add(0, 1);
  majority.add(1, 1);
  EXPECT_TRUE(majority.oneClassPredicted());
}

// Ten examples, five of each class; gene 0 holds the example's index.
struct TenExamples : DenseSet {
  TenExamples() {
    for (int i = 0; i < 10; ++i)
      add({static_cast<double>(i), 0}, i % 2 == 0 ? 1 : -1);
    seal();
  }
};

// The run sees each fold's examples only as its test part, and its values go back to the right
// examples: an oracle scores every example, its negation none; on any number of threads.
TEST(CrossValidate, TrainsWithoutTheFoldAndScoresItsValuesInOrder) {
  TenExamples data;
  for (double sign : {1.0, -1.0})
    for (int threads : {1, 3}) {
      const FoldRun oracle = [&](int, const TrainingSet &train,
                                 const TrainingSet &test) -> Checked<FoldOutcome> {
        for (const double *x : test.dense)
          for (const double *y : train.dense)
            if (x == y)
              return Status(ERR_INTERNAL, "a tested example was trained on");
        if (train.size() + test.size() != 10)
          return Status(ERR_INTERNAL, "examples lost");
        FoldOutcome outcome;
        for (double t : test.targets)
          outcome.values.push_back(sign * t);
        outcome.supportVectors = 3;
        return outcome;
      };
      const Checked<CrossValidationResult> result =
          crossValidate(data.set, Task::twoClasses, 2, FoldPlan{5, std::nullopt, threads}, oracle);
      ASSERT_TRUE(result.ok()) << result.status().cause();
      EXPECT_EQ(result->total, 10);
      EXPECT_EQ(result->correct, sign > 0 ? 10 : 0);
      EXPECT_EQ(result->supportVectors, 3);
      EXPECT_EQ(result->folds, 5);
    }
}

// Regression adds squared errors; a decision of exactly 0 is no class.
TEST(CrossValidate, ReadsValuesAsTheTaskSays) {
  TenExamples data;
  const FoldRun offByOne = [](int, const TrainingSet &, const TrainingSet &test) {
    FoldOutcome outcome;
    for (double t : test.targets)
      outcome.values.push_back(t + 1);
    return Checked<FoldOutcome>(outcome);
  };
  const Checked<CrossValidationResult> regression =
      crossValidate(data.set, Task::regression, 0, FoldPlan{2, std::nullopt, 1}, offByOne);
  ASSERT_TRUE(regression.ok());
  EXPECT_TRUE(regression->regression);
  EXPECT_EQ(regression->meanSquaredError, 1);
  EXPECT_NEAR(regression->rSquared, 0, 1e-12); // the targets' variance is 1
  // +1 examples decide 2 (right), -1 examples decide 0 (no class).
  const Checked<CrossValidationResult> classes =
      crossValidate(data.set, Task::twoClasses, 2, FoldPlan{2, std::nullopt, 1}, offByOne);
  ASSERT_TRUE(classes.ok());
  EXPECT_EQ(classes->correct, 5);
  EXPECT_EQ(classes->classes[kPositive].predicted, 5);
  EXPECT_EQ(classes->classes[kNegative].predicted, 0);
  EXPECT_EQ(classes->balancedAccuracy, 0.5);
}

// The first failing fold (in fold order) gives the status and line on any number of threads, and
// on one thread the folds after it are not run.
TEST(CrossValidate, AFailingFoldGivesItsStatusAndLine) {
  TenExamples data;
  for (int threads : {1, 2, 3}) {
    std::atomic<int> runs{0};
    const FoldRun failing = [&](int fold, const TrainingSet &,
                                const TrainingSet &test) -> Checked<FoldOutcome> {
      ++runs;
      if (fold >= 4)
        return Status(ERR_DATA_CORRUPTED, "fold " + std::to_string(fold + 1));
      return FoldOutcome{std::vector<double>(test.targets.size(), 1.0), 0};
    };
    const Checked<CrossValidationResult> result =
        crossValidate(data.set, Task::twoClasses, 2, FoldPlan{10, std::nullopt, threads}, failing);
    EXPECT_EQ(result.status().code(), ERR_DATA_CORRUPTED);
    EXPECT_EQ(result.status().cause(), "fold 5") << threads << " threads";
    if (threads == 1) {
      EXPECT_EQ(runs, 5);
    }
  }
  for (int folds : {1, 11}) {
    const Checked<CrossValidationResult> refused =
        crossValidate(data.set, Task::twoClasses, 2, FoldPlan{folds, std::nullopt, 1},
                      [](int, const TrainingSet &, const TrainingSet &) {
                        return Checked<FoldOutcome>(FoldOutcome{});
                      });
    EXPECT_EQ(refused.status().code(), ERR_BASE_PARAMETER);
    EXPECT_EQ(refused.status().cause(), "cross-validation needs between 2 and 10 folds");
  }
}

// Settings share the folds; one failing setting leaves the others whole.
TEST(CrossValidateEach, JudgesEverySettingOnTheSameFolds) {
  TenExamples data;
  std::vector<FoldRun> runs;
  for (int s = 0; s < 3; ++s)
    runs.push_back([s](int, const TrainingSet &, const TrainingSet &test) -> Checked<FoldOutcome> {
      if (s == 1)
        return Status(ERR_NO_CONVERGENCE, "");
      FoldOutcome outcome;
      for (const double *x : test.dense) // right for examples below 2·s + 4 only
        outcome.values.push_back(x[0] < 2 * s + 4 ? (static_cast<int>(x[0]) % 2 == 0 ? 1 : -1) : 0);
      return outcome;
    });
  for (int threads : {1, 4}) {
    const auto results =
        crossValidateEach(data.set, Task::twoClasses, 2, FoldPlan{5, std::nullopt, threads}, runs);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0]->correct, 4);
    EXPECT_EQ(results[1].status().code(), ERR_NO_CONVERGENCE);
    EXPECT_EQ(results[2]->correct, 8);
  }
}

// A fold that fails on another thread (out of memory in its cache, say) ends the run with a status
// as it would on one thread, instead of ending the process.
TEST(RunJobs, AJobThatThrowsOnAnotherThreadReachesTheCaller) {
  for (int threads : {1, 2, 3}) {
    std::vector<int> runs(7, 0);
    EXPECT_THROW(runJobs(7, threads,
                         [&](int k) {
                           if (k == 4)
                             throw std::bad_alloc();
                           ++runs[static_cast<std::size_t>(k)];
                         }),
                 std::bad_alloc)
        << threads << " threads";
    // Indices are handed out in order, so every one before the failing job ran, once.
    EXPECT_EQ(std::vector<int>(runs.begin(), runs.begin() + 5), (std::vector<int>{1, 1, 1, 1, 0}))
        << threads << " threads";
  }
}

} // namespace
