// The one cross-validation engine behind every held-out figure of training: the deal of examples
// over the folds, the parts a fold trains and is tested on, running the folds (of one setting or
// of several) on a team of workers, and adding the outcomes up into accuracy, balanced accuracy
// and per-class counts, or mean squared error in regression. Two-class and one-vs-one
// cross-validation, the grid, selection inside folds and the probability fit all go through it.
// Each example's out-of-fold outcome (its fold, decision values, probabilities) is kept too, with
// the figures read off them: the ROC area, log-loss and Brier score. Results never depend on the
// thread count: every fold's outcome is kept by index and summed in fold order.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "common/failure.h"
#include "trainer/session.h"

struct FoldPlan {
  int folds = 5;
  std::optional<std::uint64_t> shuffleSeed; // shuffle within each class before dealing
  int threads = 1;
};

// How examples are grouped when dealt over the folds. Each group is dealt in turn, the deal going
// on where the previous group stopped, so every fold holds each group in proportion. The two
// class orders are both historic: two-class cross-validation has always dealt +1 first, the
// probability fit and one-vs-one the classes as they first appear; models and printed figures
// depend on each.
enum class FoldOrder {
  inOrder,       // one group: example i (after the shuffle) goes to fold i mod K (regression)
  positiveFirst, // the +1 examples, then the others
  firstSeen,     // each class (target value) in the order of its first example
};

// The fold of each example, in set order or, with plan's seed, each group shuffled (one
// generator, groups in dealing order) before it is dealt.
std::vector<int> dealFolds(std::span<const double> targets, FoldOrder order, const FoldPlan &plan);

// The examples of set at the indexes, in the order given, with their targets.
TrainingSet subset(const TrainingSet &set, std::span<const int> indexes);

// The indexes of the examples in fold (or, inFold false, in the other folds), in set order.
std::vector<int> foldIndexes(std::span<const int> foldOf, int fold, bool inFold);

// Runs job(0) … job(count - 1) on up to threads threads; each index runs exactly once. A job
// that throws (out of memory, say) throws to the caller once the other threads have stopped; the
// thread it ran on takes no further index.
void runJobs(int count, int threads, const std::function<void(int)> &job);

// One class's counts over all folds.
struct ClassTally {
  int correct = 0;
  int total = 0;
  int predicted = 0; // examples labelled with this class
};

// A figure that was not computed.
constexpr double kNotComputed = std::numeric_limits<double>::quiet_NaN();

// Indexes of ClassTally of a two-class score.
constexpr int kPositive = 0;
constexpr int kNegative = 1;

// The scorer of classifications: counts per class, then the balanced accuracy.
struct ClassScore {
  int correct = 0;
  int total = 0;
  std::vector<ClassTally> classes; // two classes: +1, -1; more: in the model's class order
  double balancedAccuracy = 0;     // mean of the accuracies of the classes present

  // One example of class truth labelled predicted (below 0: no class, as for a decision of 0).
  void add(int truth, int predicted);
  // Sets the balanced accuracy from the counts.
  void finish();
  // Every prediction fell in one class: the model may have learnt only the majority.
  bool oneClassPredicted() const;
};

// What cross-validation reports and how its fold outcomes read.
enum class Task {
  regression, // values are predicted targets
  twoClasses, // values are decision values; targets +1/-1
  classes,    // values are class indexes; targets class indexes
};

// One example's outcome from the model of the fold that held it out.
struct SampleOutcome {
  int fold = 0;                      // counted from 0
  double value = 0;                  // as FoldOutcome::values (see Task)
  std::vector<double> pairValues;    // Task::classes: a decision value per pair, model pair order
  std::vector<double> probabilities; // per class (two classes: +1, -1) when the fold fitted them
};

struct CrossValidationResult : ClassScore {
  int folds = 0;
  bool regression = false;
  double supportVectors = 0;           // mean over the folds
  double meanSquaredError = 0;         // regression
  double rSquared = 0;                 // 1 - MSE / variance of the targets
  std::vector<SampleOutcome> samples;  // every example's, in set order
  std::vector<std::vector<int>> genes; // per fold, the genes its model kept (selection)
  // Read off the out-of-fold outcomes; NaN when not computed. The ROC area of two classes' decision
  // values; log-loss and Brier score of the probabilities, when every fold fitted them.
  double auc = kNotComputed;
  double logLoss = kNotComputed;
  double brierScore = kNotComputed;
};

// What a fold's run gives: a value per test example, in order (see Task), and the support vectors
// of the model it ends with; what more the run knows, when it knows it.
struct FoldOutcome {
  std::vector<double> values;
  int supportVectors = 0;
  // Initialized, so that a brace list naming only the values and support vectors stays whole.
  std::vector<double> pairValues = {};    // Task::classes: per test example, one value per pair
  std::vector<double> probabilities = {}; // per test example, one per class
  std::vector<int> genes = {};            // the genes the fold's model kept, in rank order
};

// Trains on train and judges test, the examples out of and in fold (counted from 0). It runs
// once per fold, on several threads at once.
using FoldRun = std::function<Checked<FoldOutcome>(int fold, const TrainingSet &train,
                                                   const TrainingSet &test)>;

// Runs every fold of every setting (setting-major) on plan.threads workers: outcomes[s][k] is
// setting s's fold k. Once a fold of a setting has failed, the setting's later folds are not
// run (their outcome is that same failure): only the first failure in fold order is ever
// reported, so the result is the same whatever ran first.
std::vector<std::vector<Checked<FoldOutcome>>>
runFolds(const TrainingSet &set, std::span<const int> foldOf, int folds, int settings, int threads,
         const std::function<Checked<FoldOutcome>(int setting, int fold, const TrainingSet &train,
                                                  const TrainingSet &test)> &run);

// Adds the outcomes up in fold order: the first failing fold's status, else the report.
// classes is the number of classes of Task::classes.
Checked<CrossValidationResult> summarize(const TrainingSet &set, std::span<const int> foldOf,
                                         Task task, int classes,
                                         const std::vector<Checked<FoldOutcome>> &outcomes);

// The fold order of a task's deal.
FoldOrder foldOrderOf(Task task);

// ERR_BASE_PARAMETER, naming the range, unless 2 <= folds <= the set size.
Status checkFoldCount(int folds, int examples);

// K-fold cross-validation of run (plan.folds folds): the first failing fold's status, in fold
// order, or the report. classes as for summarize.
Checked<CrossValidationResult> crossValidate(const TrainingSet &set, Task task, int classes,
                                             const FoldPlan &plan, const FoldRun &run);

// Cross-validates every run on the same folds, all folds of all settings on the team at once;
// a setting that fails is its first failing fold's status. plan.folds must be in range.
std::vector<Checked<CrossValidationResult>> crossValidateEach(const TrainingSet &set, Task task,
                                                              int classes, const FoldPlan &plan,
                                                              const std::vector<FoldRun> &runs);
